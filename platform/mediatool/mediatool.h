// The media connection between the media player front end and its slave
// players: one System V shared-memory segment (mode 0600) holding named
// chunks. The front end makes the segment and passes its id to the slave,
// which attaches by that id; from then on both sides meet only through the
// chunks' fields, which each side polls.
//
// Layout of the segment, which only this library writes: chunks back to
// back from its start, each a 16-byte header (4-byte name, 32-bit
// little-endian data size, 8 bytes kept zero) and its data, padded to 16
// bytes; a header with a zero name ends the list. The front end's four
// chunks come in the order "IHDR", "KEYS", "STAT", "FNAM".
//
// The slave can write anything into the segment, so nothing here trusts
// it: every lookup and every text read or written stays inside the
// segment, whatever the headers say.
#ifndef QN_PLATFORM_MEDIATOOL_H
#define QN_PLATFORM_MEDIATOOL_H

#include <cstddef>
#include <cstdint>

// One connection. The third word is the chunk area, null without a connection.
struct MdConnect {
    int32_t shm_talkid;  // the segment's id; also in "IHDR" at 4
    int32_t shm_size;    // bytes of the segment
    char *shm_adr;       // the chunk area: the segment's start
    int32_t master;      // 1 in the process that made the segment
};

// A play list; the front end keeps one per connection.
struct MdPlaylist;

// Fields of the chunks (byte offsets into a chunk's data) and the data
// size of each chunk. Event counters are 8 bytes wide.
enum : size_t {
    MD_KEYS_FORWARD = 0,
    MD_KEYS_BACKWARD = 8,
    MD_KEYS_PREV = 16,
    MD_KEYS_NEXT = 24,
    MD_KEYS_QUIT = 32,
    MD_KEYS_PLAYPAUSE = 48,
    MD_KEYS_STOP = 56,
    MD_KEYS_PAUSE = 64,     // 1 byte: the pause flag
    MD_KEYS_POSREQ = 68,    // event counter: a position is requested
    MD_KEYS_POSITION = 76,  // signed 32-bit: the requested position in seconds
    MD_KEYS_SIZE = 80,

    MD_STAT_STATUS = 0,
    MD_STAT_CAPS = 4,
    MD_STAT_POSITION = 8,
    MD_STAT_LENGTH = 12,
    MD_STAT_TITLE = 16,  // NUL-terminated text
    MD_STAT_TITLE_SIZE = 256,
    MD_STAT_SIZE = MD_STAT_TITLE + MD_STAT_TITLE_SIZE,

    MD_FNAM_SIZE = 4096,  // the file name with its NUL

    MD_IHDR_MAGIC = 0,
    MD_IHDR_ID = 4,
    MD_IHDR_SIZE = 16,
};

// The status word's bits.
enum : uint32_t {
    MD_STATUS_INIT = 0x01,
    MD_STATUS_READY = 0x02,
    MD_STATUS_EXITED = 0x04,
    MD_STATUS_BUSY = 0x08,
    MD_STATUS_PLAYING = 0x10,
    MD_STATUS_PAUSED = 0x20,
};

// The capability word's bits: the keys a slave understands.
enum : uint32_t {
    MD_CAN_PREV = 1u << 0,
    MD_CAN_NEXT = 1u << 1,
    MD_CAN_FORWARD = 1u << 2,
    MD_CAN_BACKWARD = 1u << 3,
    MD_CAN_PLAYPAUSE = 1u << 5,
    MD_CAN_EJECT = 1u << 7,
    MD_CAN_STOP = 1u << 8,
};

// Once per process, before the first connection.
void MdConnectInit();

// Makes a new segment with the four chunks and fills in the record: 0, or
// -1 with a null chunk area when no segment could be made. The segment is
// marked for removal at once: it goes when the last side detaches.
//
// Test seam: the environment variable QN_MEDIATOOL_FAIL makes this fail
// ("connect"), leaves one chunk out ("KEYS", "STAT", "FNAM", "IHDR"), or
// makes PlaylistNew answer null ("playlist").
int MdConnectNew(MdConnect *connection);

// The slave's side: attaches the segment with that id (the front end's
// "IHDR" id) and fills in the record: 0, or -1 with a null chunk area when
// there is no such segment or it is not a media connection.
int MdConnectAttach(MdConnect *connection, int id);

// Detaches the segment; the record keeps no area. Harmless on a record
// without connection.
void MdDisconnect(MdConnect *connection);

MdPlaylist *PlaylistNew();
void PlaylistDelete(MdPlaylist *playlist);

// The data of the named chunk (4 characters) in a chunk area that this
// process attached, or null when it is missing or the area is unknown. A
// known chunk smaller than its size above, or one that runs past the end of
// the segment, counts as missing.
char *FindChunkData(char *area, const char *name);
// The same lookup in an area of `size` bytes given by the caller.
char *FindChunkDataIn(char *area, size_t size, const char *name);

// Raises the 8-byte event counter atomically, so that the other side sees
// either the old or the new value.
void EventCounterRaise(char *counter, int by);
uint64_t EventCounterRead(const char *counter);

// Writes the file name into the "FNAM" chunk's data: 0; -1 when the chunk
// is not inside an attached segment, or the name does not fit (the chunk
// then holds the empty name, never a cut one).
int FileNameSet(char *fnamChunk, const char *name);
// Copies the file name out of the "FNAM" chunk (at most outSize - 1 bytes
// and a NUL); its length.
size_t FileNameGet(const char *fnamChunk, char *out, size_t outSize);

// A text field of fieldSize bytes copied out (at most outSize - 1 bytes,
// never past the field, the segment or its first NUL, then a NUL); its
// length. Empty when the field is not inside an attached segment.
size_t MdTextGet(const char *field, size_t fieldSize, char *out, size_t outSize);
// Writes a text into a field of fieldSize bytes, cut to fit, with its NUL.
void MdTextSet(char *field, size_t fieldSize, const char *text);

// 32-bit and 1-byte fields, read and written whole.
uint32_t MdGet32(const char *field);
void MdSet32(char *field, uint32_t value);
uint8_t MdGet8(const char *field);
void MdSet8(char *field, uint8_t value);

#endif
