// XDR routines for the MOUNT protocol's types. Only MNT is called; the list
// types complete the set, so that a server can be written with them too.
#include "net/mountprot.h"

bool_t xdr_fhandle(XDR *xdrs, fhandle object) { return xdr_opaque(xdrs, object, FHSIZE); }

bool_t xdr_fhstatus(XDR *xdrs, fhstatus *object) {
    if (!xdr_u_int(xdrs, &object->fhs_status))
        return FALSE;
    if (object->fhs_status == 0)
        return xdr_fhandle(xdrs, object->fhs_fhandle);
    return TRUE;
}

bool_t xdr_dirpath(XDR *xdrs, dirpath *object) { return xdr_string(xdrs, object, MNTPATHLEN); }

bool_t xdr_name(XDR *xdrs, name *object) { return xdr_string(xdrs, object, MNTNAMLEN); }

// Optional pointers: a boolean "more follows", then the node. The chains
// are walked one node at a time, so their length does not grow the stack.
template <typename Node>
static bool_t xdr_chain(XDR *xdrs, Node **head, bool_t (*node)(XDR *, Node *),
                        Node *Node::*next) {
    Node **at = head;
    for (;;) {
        bool_t more = *at != nullptr;
        if (!xdr_bool(xdrs, &more))
            return FALSE;
        if (!more) {
            if (xdrs->x_op == XDR_DECODE)
                *at = nullptr;
            return TRUE;
        }
        if (xdrs->x_op == XDR_FREE) {
            Node *current = *at;
            Node *following = current->*next;
            current->*next = nullptr;
            if (!xdr_reference(xdrs, reinterpret_cast<char **>(at), sizeof(Node),
                               reinterpret_cast<xdrproc_t>(node)))
                return FALSE;
            *at = following;
            continue;
        }
        if (!xdr_reference(xdrs, reinterpret_cast<char **>(at), sizeof(Node),
                           reinterpret_cast<xdrproc_t>(node)))
            return FALSE;
        at = &((*at)->*next);
    }
}

// A node's own fields; the chain routine carries its link.
static bool_t xdr_mountfields(XDR *xdrs, mountbody *object) {
    return xdr_name(xdrs, &object->ml_hostname) && xdr_dirpath(xdrs, &object->ml_directory);
}

static bool_t xdr_groupfields(XDR *xdrs, groupnode *object) {
    return xdr_name(xdrs, &object->gr_name);
}

static bool_t xdr_exportfields(XDR *xdrs, exportnode *object) {
    return xdr_dirpath(xdrs, &object->ex_dir) && xdr_groups(xdrs, &object->ex_groups);
}

bool_t xdr_mountlist(XDR *xdrs, mountlist *object) {
    return xdr_chain(xdrs, object, xdr_mountfields, &mountbody::ml_next);
}

bool_t xdr_mountbody(XDR *xdrs, mountbody *object) {
    return xdr_mountfields(xdrs, object) && xdr_mountlist(xdrs, &object->ml_next);
}

bool_t xdr_groups(XDR *xdrs, groups *object) {
    return xdr_chain(xdrs, object, xdr_groupfields, &groupnode::gr_next);
}

bool_t xdr_groupnode(XDR *xdrs, groupnode *object) {
    return xdr_groupfields(xdrs, object) && xdr_groups(xdrs, &object->gr_next);
}

bool_t xdr_exports(XDR *xdrs, exports *object) {
    return xdr_chain(xdrs, object, xdr_exportfields, &exportnode::ex_next);
}

bool_t xdr_exportnode(XDR *xdrs, exportnode *object) {
    return xdr_exportfields(xdrs, object) && xdr_exports(xdrs, &object->ex_next);
}
