// A seeded mbedtls CTR-DRBG: the random source of certificate making and of one DTLS session. Not
// thread-safe; each user owns its own and calls it from one thread at a time.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

namespace webrtc {

class Drbg {
public:
    Drbg();
    ~Drbg();
    Drbg(const Drbg&) = delete;
    Drbg& operator=(const Drbg&) = delete;

    // False when the system's entropy source could not seed it.
    bool ok() const { return ok_; }
    // For the f_rng/p_rng pairs of the mbedtls API.
    static int Random(void* drbg, unsigned char* out, size_t len);
    mbedtls_ctr_drbg_context* context() { return &ctr_drbg_; }

private:
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context ctr_drbg_;
    bool ok_ = false;
};

}  // namespace webrtc
