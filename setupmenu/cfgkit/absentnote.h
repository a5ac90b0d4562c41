// cfgkit-absentnote: message-table entries whose text is looked up in their
// table each time it is asked for, so that they can be made before the table
// is loaded (TRANS_NOTLOAD). Self-contained: it needs nothing of cfgkit.
#pragma once

class TRANS_NOTLOAD {
public:
    // `table` is the variable that will hold the loaded table.
    TRANS_NOTLOAD(const char **&table, int index);
    ~TRANS_NOTLOAD();
    TRANS_NOTLOAD(const TRANS_NOTLOAD &) = delete;
    TRANS_NOTLOAD &operator=(const TRANS_NOTLOAD &) = delete;

    // The table's text at the index now ("" while no table is loaded).
    const char *get() const;

private:
    friend TRANS_NOTLOAD *new_trans_notload(const char **&table, int index);
    friend void notload_freeall();

    const char **&table;
    int index;
    TRANS_NOTLOAD *next;
    bool on_heap = false;  // made by new_trans_notload
    bool linked = true;
};

TRANS_NOTLOAD *new_trans_notload(const char **&table, int index);
// Empties the list: the entries new_trans_notload made are deleted, the
// others only taken off. Run at exit too.
void notload_freeall();
