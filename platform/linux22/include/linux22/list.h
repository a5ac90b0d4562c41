/* Doubly linked circular lists embedded in records (header-only). */
#ifndef LINUX22_LIST_H
#define LINUX22_LIST_H

/* Links records into a ring through a list_head inside each; the head is a node too, so once it
   points to itself, adding and removing need no null or end cases. */
struct list_head {
    struct list_head *next, *prev;
};

#define LIST_HEAD_INIT(name) {&(name), &(name)}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)
#define INIT_LIST_HEAD(ptr) ((ptr)->next = (ptr), (ptr)->prev = (ptr))

static inline void __list_add(struct list_head *item, struct list_head *prev, struct list_head *next) {
    next->prev = item;
    item->next = next;
    item->prev = prev;
    prev->next = item;
}

static inline void list_add(struct list_head *item, struct list_head *head) {
    __list_add(item, head, head->next);
}

/* With A and B listed, head->prev is B, so a new C lands between B and the head. */
static inline void list_add_tail(struct list_head *item, struct list_head *head) {
    __list_add(item, head->prev, head);
}

/* The entry keeps its old links, so a loop that frees entries must read next first. */
static inline void list_del(struct list_head *entry) {
    entry->next->prev = entry->prev;
    entry->prev->next = entry->next;
}

static inline int list_empty(struct list_head *head) { return head->next == head; }

#define list_entry(ptr, type, member) ((type *)((char *)(ptr) - __builtin_offsetof(type, member)))

#endif
