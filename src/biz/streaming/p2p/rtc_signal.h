// What the P2P module tells the cloud: signalling on the upstream topic and its monitor reports.
#pragma once

#include <cjson/cJSON.h>

#include <string>

// Wraps params (taken over) as {"version":"1.0","params":params} and queues it on the upstream topic.
void SendSignal(cJSON* params);
// {"messageType":type,"sessionId":session}, with "p2pType" when p2p_type is not null.
void SendViewerMessage(const char* type, const char* p2p_type, const std::string& session);

// number is a CRTCMdl::MonitorNum.
void ReportP2pMonitor(int number, const std::string& message);
