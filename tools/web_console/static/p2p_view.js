// The page's peer-to-peer view: the browser's own RTCPeerConnection, signalled through the console, which
// plays the cloud ("StartP2PStreaming", then offer, answer and candidates on the device's SDK channel).
// A browser needs DTLS-SRTP: an answer without a=fingerprint is said to be so and the session is ended.
// Uses post(), say() and page from app.js, loaded after this file.
'use strict';

const P2P_STATS_MS = 1000;
const LOOPBACK = /^candidate:\S+ \d+ \S+ \d+ (127\.\d+\.\d+\.\d+|::1) /i;

class P2pView {
  constructor() {
    this.pc = null;
    this.session = null;
    this.timer = null;
    this.last = null;
    this.early = [];
  }

  async start() {
    if (page.videoCodec !== 'h264') {
      return say('video-message', 'peer to peer: the camera sends H.265, which browsers do not play over ' +
        'WebRTC; the terminal console\'s "p2p" writes a file that ffplay plays', 'error');
    }
    this.stop();
    if (page.hls) { page.hls.destroy(); page.hls = null; }
    $('video-figures').textContent = '';
    try {
      const started = await post('/api/p2p/start', {});
      this.session = started.session;
      this.open(started.stun);
      const offer = await this.pc.createOffer();
      await this.pc.setLocalDescription(offer);
      await this.signal('offerSdp', { sdp: offer.sdp });
      this.show('offer sent, waiting for the camera\'s answer', 'ok');
    } catch (e) {
      this.show('could not start: ' + e.message, 'error');
      this.stop();
    }
  }

  open(stun) {
    const pc = new RTCPeerConnection({ iceServers: [{ urls: stun }] });
    this.pc = pc;
    this.early = [];
    this.startedAt = performance.now();
    this.firstPictureMs = null;
    pc.addTransceiver('video', { direction: 'recvonly' });
    pc.ontrack = (e) => {
      const video = $('player');
      video.srcObject = e.streams[0] || new MediaStream([e.track]);
      video.play().catch(() => {});
    };
    // Only loopback candidates: the local cloud reaches nothing else.
    pc.onicecandidate = (e) => {
      const line = e.candidate && e.candidate.candidate;
      if (line && LOOPBACK.test(line)) this.signal('candidate', { candidate: line });
    };
    pc.oniceconnectionstatechange = () => this.show('ICE ' + pc.iceConnectionState, '');
    $('p2p-stop').disabled = false;
    this.timer = setInterval(() => this.showStats(), P2P_STATS_MS);
  }

  signal(messageType, members) {
    return post('/api/p2p/signal', Object.assign({ session: this.session, messageType }, members || {}));
  }

  onEvent(event) {
    const params = event.kind === 'p2p' && event.params;
    if (!this.pc || !params || params.sessionId !== this.session) return;
    if (params.messageType === 'answerSdp') this.takeAnswer(params.sdp);
    else if (params.messageType === 'candidate') this.takeCandidate(params);
    else if (params.messageType === 'p2pConnected') {
      this.signal('startStreaming');
      this.show('connected: asked for the stream', 'ok');
    } else if (params.messageType === 'p2pStopped') this.show('the camera ended the session', '');
  }

  async takeAnswer(sdp) {
    if (typeof sdp !== 'string' || !/^a=fingerprint:/m.test(sdp)) {
      this.show('the camera answered without DTLS-SRTP (no a=fingerprint), which a browser requires: ' +
        'this camera has no standard WebRTC path yet', 'error');
      return this.stop();
    }
    try {
      await this.pc.setRemoteDescription({ type: 'answer', sdp });
      this.show('answer taken, connecting', 'ok');
      this.early.splice(0).forEach((candidate) => this.takeCandidate(candidate));
    } catch (e) {
      this.show('the browser refused the camera\'s answer: ' + e.message, 'error');
      this.stop();
    }
  }

  // The device's candidates, with or without the "candidate:" prefix; loopback ones only.
  takeCandidate(params) {
    const text = String(params.candidate || '');
    const line = text.startsWith('candidate:') ? text : 'candidate:' + text;
    if (!LOOPBACK.test(line)) return;
    const candidate = { candidate: line, sdpMid: params.sdpMid || '0', sdpMLineIndex: 0 };
    // A candidate may come before the answer: it waits for it.
    if (!this.pc.remoteDescription) return this.early.push(candidate);
    this.pc.addIceCandidate(candidate).catch((e) => this.show('candidate refused: ' + e.message, 'error'));
  }

  async showStats() {
    if (!this.pc) return;
    const stats = await this.pc.getStats();
    stats.forEach((report) => {
      if (report.type !== 'inbound-rtp' || report.kind !== 'video') return;
      if (this.firstPictureMs === null && report.framesDecoded > 0) {
        this.firstPictureMs = performance.now() - this.startedAt;
      }
      const seconds = this.last ? (report.timestamp - this.last.timestamp) / 1000 : 0;
      const kbps = seconds > 0 ? 8 * (report.bytesReceived - this.last.bytesReceived) / seconds / 1000 : 0;
      this.last = report;
      $('video-figures').textContent = 'P2P: first picture after ' +
        (this.firstPictureMs === null ? '-' : Math.round(this.firstPictureMs) + ' ms') + ', ' + Math.round(kbps) +
        ' kbit/s, ' + report.framesDecoded + ' frames decoded, ' + (report.packetsLost || 0) + ' packets lost, ' +
        (report.nackCount || 0) + ' NACKs, ' + (report.retransmittedPacketsReceived || 0) + ' repaired';
    });
  }

  show(text, kind) { say('video-message', 'peer to peer: ' + text, kind); }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (this.pc) {
      this.pc.close();
      this.signal('stopP2p').catch(() => {});
    }
    this.pc = null;
    this.last = null;
    $('p2p-stop').disabled = true;
  }
}

window.p2pView = new P2pView();
