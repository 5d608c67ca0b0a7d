// What the service-id registry asks of the services around it. The stream session supplies it: it knows
// how to destroy the relay services it creates; the id events go to the stream check unless overridden.
#pragma once

class RelayService;

class StreamManagerDelegate {
public:
    virtual ~StreamManagerDelegate() = default;
    // A new id was bound: the stream check starts watching it.
    virtual void OnServiceBound(int service_id);
    // The id was unbound: the stream check forgets it.
    virtual void OnServiceUnbound(int service_id);
    // The record owning relay_service was released by its last user: destroy it (its destructor stops it).
    virtual void DestroyRelayService(RelayService* relay_service) = 0;
};
