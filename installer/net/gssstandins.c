/* Stand-ins for the GSS-API routines that the static Sun RPC library names
   for its RPCSEC_GSS security flavour. The installer authenticates with Unix
   credentials only, so nothing reaches them; should anything ever do, each
   reports a failure (GSS_S_FAILURE) instead of pulling in a Kerberos stack. */
#include <stddef.h>

#define GSS_FAILURE (13u << 16)

#define STANDIN(name)                                   \
    unsigned int name(unsigned int *minor_status);      \
    unsigned int name(unsigned int *minor_status) {     \
        if (minor_status)                               \
            *minor_status = 0;                          \
        return GSS_FAILURE;                             \
    }

STANDIN(gss_accept_sec_context)
STANDIN(gss_acquire_cred)
STANDIN(gss_canonicalize_name)
STANDIN(gss_delete_sec_context)
STANDIN(gss_display_name)
STANDIN(gss_display_status)
STANDIN(gss_duplicate_name)
STANDIN(gss_export_name)
STANDIN(gss_get_mic)
STANDIN(gss_import_name)
STANDIN(gss_init_sec_context)
STANDIN(gss_pname_to_uid)
STANDIN(gss_release_buffer)
STANDIN(gss_release_cred)
STANDIN(gss_release_name)
STANDIN(gss_sign)
STANDIN(gss_unwrap)
STANDIN(gss_verify_mic)
STANDIN(gss_wrap)
STANDIN(gss_wrap_size_limit)

/* Name types: no mechanism, so no OIDs. */
void *GSS_C_NT_HOSTBASED_SERVICE = NULL;
void *GSS_C_NT_USER_NAME = NULL;
