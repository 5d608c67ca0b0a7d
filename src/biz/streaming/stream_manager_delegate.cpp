/*
 * Forwards the registry's id events to the stream check singleton: a bound id starts it, and an
 * unbound id stops it.
 */
#include "biz/streaming/stream_manager_delegate.h"

#include "biz/streaming/stream_check/stream_check.h"

void StreamManagerDelegate::OnServiceBound(int service_id) { StreamCheck::GetInstance()->Start(service_id); }

void StreamManagerDelegate::OnServiceUnbound(int service_id) { StreamCheck::GetInstance()->Stop(service_id); }
