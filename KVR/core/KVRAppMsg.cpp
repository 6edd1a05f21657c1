/*
 * Defines the message names and the table of their addresses, both expanded from the header's
 * single list.
 */
#include "KVR/core/KVRAppMsg.h"

#define KVR_APP_MESSAGE_DEFINE(n) const Pyx::PString KVRAppMsg::n(u"" #n "_KVRApp");
KVR_APP_MESSAGES(KVR_APP_MESSAGE_DEFINE)
#undef KVR_APP_MESSAGE_DEFINE

#define KVR_APP_MESSAGE_ADDRESS(n) &KVRAppMsg::n,
const Pyx::PString* const KVRAppMsg::all[KVRAppMsg::kCount] = {KVR_APP_MESSAGES(KVR_APP_MESSAGE_ADDRESS)};
#undef KVR_APP_MESSAGE_ADDRESS
