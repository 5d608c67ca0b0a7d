// A viewer's "StartP2PStreaming" request, read and handed to the peer-to-peer module.
#pragma once

#include <string>

#include "biz/streaming/p2p/p2p_link.h"

// On the cloud receive thread. 0 once the module has the request; -1 after a line saying why not (a value
// without usable addresses, also warned about with the call's id, or no module).
int StartP2pConnection(const std::string& key, const std::string& value, const std::string& id, P2pLink* link);
