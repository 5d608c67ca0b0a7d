/*
 * The demo's glue to the cloud device SDK: opens and connects the device, runs the SDK's receive loop on a
 * thread of its own and hands the cloud's messages for the camera SDK to ov_tessera_adapter.
 */
#ifndef TESSERA_CLIENT_H
#define TESSERA_CLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when started and connected (or already running), -1 on failure. */
int tessera_client_start(const char* product_key, const char* product_secret, const char* device_name,
                         const char* device_secret);
void tessera_client_destroy(void);
/* Reports one property to the cloud as {"key":"value"}. */
void tessera_client_set_property_handler(const char* key, const char* value);

/* Connect to this broker instead of the regional endpoint (call before the start): host is the whole domain,
 * ca_file a PEM file with the CA that signed the broker's certificate. */
void tessera_client_use_broker(const char* host, uint16_t port, const char* ca_file);

#ifdef __cplusplus
}
#endif

#endif /* TESSERA_CLIENT_H */
