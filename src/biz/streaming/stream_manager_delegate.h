// What the service-id registry tells the services around it: the id events go to the stream check unless
// overridden.
#pragma once

class StreamManagerDelegate {
public:
    virtual ~StreamManagerDelegate() = default;
    // A new id was bound: the stream check starts watching it.
    virtual void OnServiceBound(int service_id);
    // The id was unbound: the stream check forgets it.
    virtual void OnServiceUnbound(int service_id);
};
