/*
 * Seeds an mbedtls CTR-DRBG from the entropy pool once, at construction, and records whether that
 * worked; Random adapts it to mbedtls's f_rng callback, with the Drbg as the opaque pointer.
 */
#include "dtls/drbg.h"

namespace webrtc {

Drbg::Drbg() {
    mbedtls_entropy_init(&entropy_);
    mbedtls_ctr_drbg_init(&ctr_drbg_);
    static const unsigned char kPersonal[] = "ov dtls";
    // sizeof minus one leaves out the string's terminating zero.
    ok_ = mbedtls_ctr_drbg_seed(&ctr_drbg_, mbedtls_entropy_func, &entropy_, kPersonal, sizeof(kPersonal) - 1) == 0;
}

Drbg::~Drbg() {
    mbedtls_ctr_drbg_free(&ctr_drbg_);
    mbedtls_entropy_free(&entropy_);
}

int Drbg::Random(void* drbg, unsigned char* out, size_t len) {
    return mbedtls_ctr_drbg_random(static_cast<Drbg*>(drbg)->context(), out, len);
}

}  // namespace webrtc
