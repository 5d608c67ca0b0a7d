/* The peer-connection facade: one device unit serving up to four viewers, each over its own peer
 * connection. Every function returns an int and never throws; all but Kor_peerConn_exit return at once. */
#ifndef PEER_CONNECTION_SDK_H
#define PEER_CONNECTION_SDK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RTC_MESSAGE_TYPE {
    EVENT_TIME_OUT = 0, /* the viewer's connection timed out */
    EVENT_LIMIT = 1     /* a viewer was refused because the table is full */
} RTC_MESSAGE_TYPE;

/* The same numbers as the stack's log severities. */
typedef enum RTC_LOG_LEVEL {
    RTC_LS_SENSITIVE = 0,
    RTC_LS_VERBOSE = 1,
    RTC_LS_INFO = 2,
    RTC_LS_WARNING = 3,
    RTC_LS_ERROR = 4,
    RTC_LS_NONE = 5
} RTC_LOG_LEVEL;

typedef enum ENCODE_TYPE {
    ENCODE_H264 = 0,
    ENCODE_H265 = 1,
    ENCODE_PCM = 2,
    ENCODE_G711A = 3,
    ENCODE_AAC = 4
} ENCODE_TYPE;

typedef enum FRAME_TYPE { FrameType_Video = 0, FrameType_Audio = 1 } FRAME_TYPE;

typedef enum VIDEO_TYPE { VIDEO_I_FRAME_1 = 0, VIDEO_P_FRAME_1 = 1 } VIDEO_TYPE;

/* One frame; the caller owns it and its buffer, the facade uses them only during the call. */
typedef struct _peerConn_EncodedFrame {
    int encodedWidth;  /* 0 when unknown */
    int encodedHeight; /* 0 when unknown */
    FRAME_TYPE frameType;
    VIDEO_TYPE videoType; /* video only */
    ENCODE_TYPE encType;
    int bit_per_sample;  /* audio: 8 or 16 */
    int samples_per_sec; /* audio: Hz */
    int audio_channel;   /* audio: channel indicator */
    unsigned char* buffer;
    int headLen; /* bytes of private header at the start of buffer */
    int dataLen; /* bytes of frame data after the header */
    int rate;    /* frames per second */
    float fscale; /* playback speed factor, 1.0 live */
    int bPlayback;
    int64_t capTimeMs;
} _peerConn_EncodedFrame, PeerConnEncodedFrame;

/* Per-session STUN configuration, copied by value. */
typedef struct _PeerConnConfig {
    char stun_server[64];
    int stun_port;
    char stun_key[36];
    char signal_server[64]; /* unused */
    int signal_port;        /* unused */
    char session[128];
    int dev_id;
} _PeerConnConfig, PeerConnConfig;

/* A null entry is skipped. */
typedef struct _peerConn_callback {
    void (*OnConnect)(int connId, int dev_id, char* uuid);
    void (*OnSuccessConnect)(int connId, int dev_id, char* uuid);
    void (*OnDisconnect)(int connId, int dev_id);
    void (*OnMessage)(int connId, int dev_id, RTC_MESSAGE_TYPE type, char* message);
    void (*OnAVRecv)(int connId, int dev_id, char* data, int len);
    void (*OnDataRecv)(int connId, int dev_id, char* data, int len);
    void (*OnSignalData)(int dev_id, char* uuid, char* data, int len);
    void (*OnBitrateUpdated)(int connId, int dev_id, int bitrate);
    void (*OnLogMessage)(int severity, const char* file, int line, const char* text);
} _peerConn_callback, PeerConnCallBack, *PPeerConnCallBack;

int Kor_peerConn_init(char* uuid, _peerConn_callback* cb, int maxBitRate, int totalChannel, int max_count);
int Kor_peerConn_setConfig(int connId, _PeerConnConfig* config);
int Kor_peerConn_handleSignalMsg(int dev_id, char* msg);
/* data is a NUL-terminated text; returns len. */
int Kor_peerConn_sendData(int connId, char* data, int len);
/* Returns headLen + dataLen whether or not the frame was sent. */
int Kor_peerConn_sendFrame(int connId, int channel, PeerConnEncodedFrame* frame);
/* ip receives at least 16 bytes. */
int Kor_peerConn_getPeerIp(int connId, char* ip);
/* capacity in bytes; 1200 bytes per kept packet. */
int Kor_peerConn_setStorePacketsStatus(int connId, int channel, bool enable, int capacity);
/* 0 host, 1 NAT, 2 relay, 3 IPv6, -1 unknown. */
int Kor_peerConn_getConnectType(int connId);
int Kor_peerConn_close(int connId, int dev_id);
/* Returns once the unit thread has left and every peer connection is closed. */
int Kor_peerConn_exit(void);
int Kor_peerConn_setLogLevel(RTC_LOG_LEVEL level);

#ifdef __cplusplus
}
#endif

#endif /* PEER_CONNECTION_SDK_H */
