/*
 * Moves bytes between the connection's transport and the engine. Reads are served from a cache
 * that is filled by one receive at a time, and writes loop over gathered pieces until every byte
 * is sent. Both take the descriptor through SocketAcquire and release it before anything that may
 * close the connection. Incoming bytes are counted so that ReadN can send acknowledgements while
 * it reads.
 */
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtmp/rtmp_sdk/engine/rtmp_internal.h"
#include "rtmp/rtmp_sdk/engine/rtmp_log.h"

namespace rtmp_engine {
namespace {

uint32_t WallClockMs() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_usec) / 1000);
}

// One receive call into the empty cache. A time-out leaves the connection open; end of stream
// and errors close it.
bool FillCache(RTMP* r) {
    const int fd = SocketAcquire(r);
    if (fd < 0) return false;
    ssize_t got = 0;
    do {
        got = Transport(r)->Recv(fd, r->m_sb.sb_buf, sizeof r->m_sb.sb_buf);
    } while (got < 0 && errno == EINTR);
    // errno is saved before SocketRelease, which could change it.
    const int error = errno;
    SocketRelease(r);
    if (got > 0) {
        r->m_sb.sb_start = r->m_sb.sb_buf;
        r->m_sb.sb_size = static_cast<int>(got);
        return true;
    }
    if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
        r->m_sb.sb_timedout = 1;
        RTMP_LOGD("%s, receive timed out", __func__);
        return false;
    }
    RTMP_LOGD("%s, connection ended (%d)", __func__, got < 0 ? error : 0);
    CloseConnection(r, false);
    return false;
}

// The counters wrap like the acknowledgement's 32-bit sequence number (RTMP 5.4.3).
void CountBytesIn(RTMP* r, int n) {
    // Adding through uint32_t wraps around instead of overflowing the signed int.
    r->m_nBytesIn = static_cast<int>(static_cast<uint32_t>(r->m_nBytesIn) + static_cast<uint32_t>(n));
}

bool AcknowledgementDue(const RTMP* r) {
    const uint32_t unacknowledged = static_cast<uint32_t>(r->m_nBytesIn) - static_cast<uint32_t>(r->m_nBytesInSent);
    // An acknowledgement is due when m_bSendCounter is set and the bytes since the last one exceed
    // a tenth of m_nClientBW. With the default of 2500000, that is more than 250000 bytes.
    return r->m_bSendCounter && unacknowledged > static_cast<uint32_t>(r->m_nClientBW / 10);
}

// Moves past sent bytes: whole pieces are skipped, a partly sent one starts after its sent part.
void Advance(iovec** pieces, int* count, size_t sent) {
    // For example, with pieces of 10 and 20 bytes and 15 sent, the first is skipped and the second
    // is left starting 5 bytes in, with 15 bytes.
    while (sent > 0 && sent >= (*pieces)->iov_len) {
        sent -= (*pieces)->iov_len;
        ++*pieces;
        --*count;
    }
    if (sent == 0) return;
    (*pieces)->iov_base = static_cast<char*>((*pieces)->iov_base) + sent;
    (*pieces)->iov_len -= sent;
}

}  // namespace

int ReadN(RTMP* r, char* buffer, int n) {
    int remaining = n;
    while (remaining > 0) {
        if (r->m_sb.sb_size == 0 && !FillCache(r)) return 0;
        const int take = std::min(remaining, r->m_sb.sb_size);
        memcpy(buffer, r->m_sb.sb_start, static_cast<size_t>(take));
        r->m_sb.sb_start += take;
        r->m_sb.sb_size -= take;
        buffer += take;
        remaining -= take;
        CountBytesIn(r, take);
        if (AcknowledgementDue(r) && !SendAcknowledgement(r)) return 0;
    }
    return n;
}

int WriteN(RTMP* r, const char* buffer, int n) {
    iovec whole{const_cast<char*>(buffer), static_cast<size_t>(n)};
    return WriteV(r, &whole, 1, 0) < 0 ? -1 : n;
}

long WriteV(RTMP* r, iovec* pieces, int count, size_t still_to_come) {
    size_t left = 0;
    for (int i = 0; i < count; ++i) left += pieces[i].iov_len;
    const size_t total = left;
    const int fd = SocketAcquire(r);
    if (fd < 0) return -1;
    const uint32_t start_ms = WallClockMs();
    int error = 0;
    while (left > 0) {
        // Leading empty pieces are skipped so that SendV never starts on them; left > 0 means a
        // non-empty piece remains.
        while (pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
        const ssize_t sent = Transport(r)->SendV(fd, pieces, count);
        if (sent < 0 && errno == EINTR) continue;
        // A return of 0 counts as a failure just like an error, so the loop never spins on a
        // transport that sends nothing.
        if (sent <= 0) {
            error = sent < 0 ? errno : 0;
            break;
        }
        Advance(&pieces, &count, static_cast<size_t>(sent));
        left -= static_cast<size_t>(sent);
    }
    SocketRelease(r);
    if (left > 0) {
        RTMP_LOGE("RTMP send error, error = %d, byte left = %d, time start = %u, time stop = %u", error,
                  static_cast<int>(left + still_to_come), start_ms, WallClockMs());
        return -1;
    }
    return static_cast<long>(total);
}

}  // namespace rtmp_engine
