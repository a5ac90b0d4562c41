// The media connection over System V shared memory.
#include "mediatool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

// The front end only makes and deletes its play list; nothing fills it.
struct MdPlaylist {};

namespace {

constexpr size_t headerSize = 16;
constexpr char magic[4] = {'Q', 'M', 'D', '1'};

// The front end's chunks, in the order they are laid out.
struct ChunkKind {
    const char *name;
    size_t size;
};
const ChunkKind chunkKinds[] = {
    {"IHDR", MD_IHDR_SIZE},
    {"KEYS", MD_KEYS_SIZE},
    {"STAT", MD_STAT_SIZE},
    {"FNAM", MD_FNAM_SIZE},
};

size_t padded(size_t n) { return (n + 15) & ~size_t(15); }

// The size below which a chunk of that name is of no use: its fields would
// lie outside it.
size_t leastSize(const char *name) {
    for (const ChunkKind &k : chunkKinds)
        if (memcmp(k.name, name, 4) == 0)
            return k.size;
    return 0;
}

uint32_t getLE32(const char *p) {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void putLE32(char *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = char(v >> (8 * i));
}

// The segments this process has attached: lookups and texts are bounded by them.
struct Segment {
    char *base;
    size_t size;
};
std::mutex segmentsLock;
std::vector<Segment> segments;

void remember(char *base, size_t size) {
    std::lock_guard<std::mutex> hold(segmentsLock);
    segments.push_back({base, size});
}

void forget(char *base) {
    std::lock_guard<std::mutex> hold(segmentsLock);
    for (auto it = segments.begin(); it != segments.end(); ++it)
        if (it->base == base) {
            segments.erase(it);
            return;
        }
}

// Bytes from p to the end of the attached segment that holds it; 0 when p
// lies in none.
size_t roomAt(const char *p) {
    std::lock_guard<std::mutex> hold(segmentsLock);
    for (const Segment &s : segments)
        if (p >= s.base && p < s.base + s.size)
            return size_t(s.base + s.size - p);
    return 0;
}

// The size of the attached segment starting at area; 0 when none does.
size_t segmentSize(const char *area) {
    std::lock_guard<std::mutex> hold(segmentsLock);
    for (const Segment &s : segments)
        if (s.base == area)
            return s.size;
    return 0;
}

std::string failureSeam() {
    const char *v = getenv("QN_MEDIATOOL_FAIL");
    return v ? v : "";
}

void clearRecord(MdConnect *c) {
    c->shm_talkid = -1;
    c->shm_size = 0;
    c->shm_adr = nullptr;
    c->master = 0;
}

// The 16 aligned bytes around a counter that does not sit on 8 bytes; the
// counters of our layout never cross such a line. Compare-and-swap of the
// whole line keeps the other bytes as the other side left them.
using Line = unsigned __int128;

Line *lineOf(const char *p) { return reinterpret_cast<Line *>(uintptr_t(p) & ~uintptr_t(15)); }

bool withinLine(const char *p) { return (uintptr_t(p) & 15) + 8 <= 16; }

uint64_t counterIn(Line line, const char *p) {
    uint64_t v;
    memcpy(&v, reinterpret_cast<const char *>(&line) + (uintptr_t(p) & 15), 8);
    return v;
}

} // namespace

void MdConnectInit() {}

int MdConnectNew(MdConnect *c) {
    clearRecord(c);
    const std::string seam = failureSeam();
    if (seam == "connect")
        return -1;
    size_t size = 0;
    for (const ChunkKind &k : chunkKinds)
        size += headerSize + padded(k.size);
    size += headerSize;  // the end of the list

    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return -1;
    void *at = shmat(id, nullptr, 0);
    // Marked for removal at once: the segment then outlives neither side.
    shmctl(id, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void *>(-1))
        return -1;
    auto *area = static_cast<char *>(at);
    memset(area, 0, size);
    size_t off = 0;
    for (const ChunkKind &k : chunkKinds) {
        if (seam == k.name)
            continue;
        memcpy(area + off, k.name, 4);
        putLE32(area + off + 4, uint32_t(k.size));
        char *data = area + off + headerSize;
        if (memcmp(k.name, "IHDR", 4) == 0) {
            memcpy(data + MD_IHDR_MAGIC, magic, 4);
            MdSet32(data + MD_IHDR_ID, uint32_t(id));
        }
        off += headerSize + padded(k.size);
    }
    remember(area, size);
    c->shm_talkid = id;
    c->shm_size = int32_t(size);
    c->shm_adr = area;
    c->master = 1;
    return 0;
}

int MdConnectAttach(MdConnect *c, int id) {
    clearRecord(c);
    shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz > 0x7fffffff)
        return -1;
    void *at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1))
        return -1;
    auto *area = static_cast<char *>(at);
    remember(area, ds.shm_segsz);
    const char *ihdr = FindChunkData(area, "IHDR");
    if (!ihdr || memcmp(ihdr + MD_IHDR_MAGIC, magic, 4) != 0 || MdGet32(ihdr + MD_IHDR_ID) != uint32_t(id)) {
        forget(area);
        shmdt(area);
        return -1;
    }
    c->shm_talkid = id;
    c->shm_size = int32_t(ds.shm_segsz);
    c->shm_adr = area;
    return 0;
}

void MdDisconnect(MdConnect *c) {
    if (!c || !c->shm_adr)
        return;
    forget(c->shm_adr);
    shmdt(c->shm_adr);
    clearRecord(c);
}

MdPlaylist *PlaylistNew() {
    if (failureSeam() == "playlist")
        return nullptr;
    return new MdPlaylist;
}

void PlaylistDelete(MdPlaylist *playlist) { delete playlist; }

char *FindChunkData(char *area, const char *name) {
    if (!area)
        return nullptr;
    return FindChunkDataIn(area, segmentSize(area), name);
}

char *FindChunkDataIn(char *area, size_t size, const char *name) {
    if (!area || !name || strlen(name) != 4)
        return nullptr;
    size_t off = 0;
    // Each header is copied once: the other side may change it meanwhile.
    while (size >= headerSize && off <= size - headerSize) {
        char head[8];
        memcpy(head, area + off, 8);
        if (head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0)
            return nullptr;
        const size_t data = off + headerSize;
        const size_t length = getLE32(head + 4);
        if (length > size - data)
            return nullptr;
        if (memcmp(head, name, 4) == 0)
            return length >= leastSize(name) ? area + data : nullptr;
        off = data + padded(length);
    }
    return nullptr;
}

void EventCounterRaise(char *counter, int by) {
    if (!counter)
        return;
    if (uintptr_t(counter) % 8 == 0) {
        __atomic_fetch_add(reinterpret_cast<uint64_t *>(counter), uint64_t(int64_t(by)), __ATOMIC_SEQ_CST);
        return;
    }
    if (!withinLine(counter)) {
        // Not a field of ours; counted all the same, though not atomically.
        uint64_t v;
        memcpy(&v, counter, 8);
        v += uint64_t(int64_t(by));
        memcpy(counter, &v, 8);
        return;
    }
    Line *line = lineOf(counter);
    Line seen = __sync_val_compare_and_swap(line, Line(0), Line(0));
    for (;;) {
        Line next = seen;
        const uint64_t v = counterIn(seen, counter) + uint64_t(int64_t(by));
        memcpy(reinterpret_cast<char *>(&next) + (uintptr_t(counter) & 15), &v, 8);
        const Line was = __sync_val_compare_and_swap(line, seen, next);
        if (was == seen)
            return;
        seen = was;
    }
}

uint64_t EventCounterRead(const char *counter) {
    if (!counter)
        return 0;
    if (uintptr_t(counter) % 8 == 0)
        return __atomic_load_n(reinterpret_cast<const uint64_t *>(counter), __ATOMIC_SEQ_CST);
    if (!withinLine(counter)) {
        uint64_t v;
        memcpy(&v, counter, 8);
        return v;
    }
    // A compare-and-swap that stores what is there reads the line whole.
    Line *line = lineOf(counter);
    return counterIn(__sync_val_compare_and_swap(line, Line(0), Line(0)), counter);
}

int FileNameSet(char *fnam, const char *name) {
    const size_t room = fnam ? std::min(roomAt(fnam), size_t(MD_FNAM_SIZE)) : 0;
    if (room == 0)
        return -1;
    const size_t length = name ? strlen(name) : 0;
    if (length >= room) {
        fnam[0] = 0;
        return -1;
    }
    if (length)
        memcpy(fnam, name, length);
    fnam[length] = 0;
    return 0;
}

size_t FileNameGet(const char *fnam, char *out, size_t outSize) {
    return MdTextGet(fnam, MD_FNAM_SIZE, out, outSize);
}

size_t MdTextGet(const char *field, size_t fieldSize, char *out, size_t outSize) {
    if (!out || outSize == 0)
        return 0;
    size_t limit = field ? std::min(roomAt(field), fieldSize) : 0;
    limit = std::min(limit, outSize - 1);
    // Byte by byte: the other side may be writing the text meanwhile.
    size_t n = 0;
    while (n < limit) {
        const char ch = __atomic_load_n(field + n, __ATOMIC_RELAXED);
        if (ch == 0)
            break;
        out[n++] = ch;
    }
    out[n] = 0;
    return n;
}

void MdTextSet(char *field, size_t fieldSize, const char *text) {
    const size_t room = field ? std::min(roomAt(field), fieldSize) : 0;
    if (room == 0)
        return;
    const size_t length = std::min(text ? strlen(text) : 0, room - 1);
    if (length)
        memcpy(field, text, length);
    field[length] = 0;
}

uint32_t MdGet32(const char *field) {
    if (uintptr_t(field) % 4 == 0)
        return __atomic_load_n(reinterpret_cast<const uint32_t *>(field), __ATOMIC_SEQ_CST);
    uint32_t v;
    memcpy(&v, field, 4);
    return v;
}

void MdSet32(char *field, uint32_t value) {
    if (uintptr_t(field) % 4 == 0)
        __atomic_store_n(reinterpret_cast<uint32_t *>(field), value, __ATOMIC_SEQ_CST);
    else
        memcpy(field, &value, 4);
}

uint8_t MdGet8(const char *field) { return uint8_t(__atomic_load_n(field, __ATOMIC_SEQ_CST)); }

void MdSet8(char *field, uint8_t value) { __atomic_store_n(field, char(value), __ATOMIC_SEQ_CST); }
