/* APM power-management events delivered to registered callbacks. */
#ifndef LINUX22_APM_H
#define LINUX22_APM_H

#include <linux22/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A driver hands its function to the register call and the same function to the unregister call,
   the pointer being the only handle either takes; the function receives the event as an
   apm_event_t code. */
typedef unsigned short apm_event_t;

#define APM_SYS_STANDBY 0x0001
#define APM_SYS_SUSPEND 0x0002
#define APM_NORMAL_RESUME 0x0003
#define APM_CRITICAL_RESUME 0x0004
#define APM_LOW_BATTERY 0x0005
#define APM_POWER_STATUS_CHANGE 0x0006
#define APM_UPDATE_TIME 0x0007
#define APM_CRITICAL_SUSPEND 0x0008
#define APM_USER_STANDBY 0x0009
#define APM_USER_SUSPEND 0x000a
#define APM_STANDBY_RESUME 0x000b

int apm_register_callback(int (*callback)(apm_event_t));
void apm_unregister_callback(int (*callback)(apm_event_t));

#ifdef __cplusplus
}
#endif
#endif
