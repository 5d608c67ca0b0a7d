// The local cloud's web console: follows the device through the console's server-sent events and acts
// through the console's small JSON API. What a person types is checked here before anything is sent.
'use strict';

const $ = (id) => document.getElementById(id);
const KINDS = ['connection', 'property', 'capability', 'monitor', 'answer', 'p2p', 'firmware', 'time',
  'refusal', 'other'];
const EVENTS_SHOWN = 400;
const ANSWER_WAIT_MS = 10000;

const page = { state: null, events: [], pendingCalls: new Map(), answers: new Map(), hls: null, videoCodec: 'h265',
  recordsBegin: 0 };
const ANSWERS_KEPT = 50;

// --- checks of what a person typed (the server makes them again) -------------------------------------

const NAME = /^[A-Za-z][A-Za-z0-9_]{0,63}$/;
const NUMBER_OR_TEXT = 'the camera takes a whole number or a text, not ';

function checkPropertyValue(text) {
  const value = text.trim();
  if (!value) return { error: 'a value is needed' };
  if ('{["'.includes(value[0])) {
    let parsed;
    try { parsed = JSON.parse(value); } catch (e) { return { error: 'not valid JSON: ' + e.message }; }
    if (typeof parsed !== 'string') return { error: NUMBER_OR_TEXT + typeName(parsed) };
    return { value: parsed };
  }
  if (/^-?\d+(\.\d*)?([eE][-+]?\d+)?$/.test(value)) {
    const number = Number(value);
    if (!Number.isInteger(number)) return { error: NUMBER_OR_TEXT + 'float' };
    if (Math.abs(number) > 2147483647) return { error: "the number is out of the camera's range" };
    return { value: number };
  }
  if (['true', 'false', 'null'].includes(value)) return { error: NUMBER_OR_TEXT + value };
  return { value };
}

function checkServiceParams(text) {
  if (!text.trim()) return { value: {} };
  let parsed;
  try { parsed = JSON.parse(text); } catch (e) { return { error: 'not valid JSON: ' + e.message }; }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    return { error: 'the parameters must be a JSON object ({...}), not ' + typeName(parsed) };
  }
  return { value: parsed };
}

function typeName(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'list';
  return typeof value;
}

// --- talking to the console -----------------------------------------------------------------------

async function post(path, body) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body) });
  const text = await response.text();
  let data = {};
  try { data = JSON.parse(text); } catch (e) { data = { error: text }; }
  if (!response.ok) throw new Error(data.error || text || response.statusText);
  return data;
}

function say(id, text, kind) {
  const element = $(id);
  element.textContent = text;
  element.className = 'message ' + (kind || '');
}

async function act(messageId, path, body, done) {
  try {
    const answer = await post(path, body);
    if (done) done(answer);
    return answer;
  } catch (e) {
    say(messageId, e.message, 'error');
    return null;
  }
}

function follow() {
  const source = new EventSource('/api/events');
  source.onopen = () => { $('link').textContent = 'page connected'; $('link').className = 'link'; };
  source.onerror = () => {
    $('link').textContent = 'console unreachable: retrying';
    $('link').className = 'link lost';
  };
  source.onmessage = (message) => {
    const data = JSON.parse(message.data);
    if (data.type === 'state') showState(data.state);
    else if (data.type === 'event') addEvent(data.event);
    else if (data.type === 'pictures') showPictures(data.pictures);
  };
}

async function load() {
  const response = await fetch('/api/state');
  const data = await response.json();
  page.videoCodec = data.video_codec;
  page.recordsBegin = data.recordings_begin;
  $('p2p-start').disabled = !data.p2p;
  showState(data.state);
  data.events.forEach(addEvent);
  showPictures(data.pictures);
  follow();
}

// --- the device panel ---------------------------------------------------------------------------------

function showState(state) {
  page.state = state;
  $('identity').textContent = state.product_key + ' / ' + state.device_name;
  const badge = $('online');
  badge.textContent = state.online === null ? 'not heard yet' : state.online ? 'online' : 'offline';
  badge.className = 'badge ' + (state.online === null ? 'unknown' : state.online ? 'online' : 'offline');
  $('client-id').textContent = state.client_id || '-';
  $('sdk-version').textContent = state.sdk_version || '-';
  $('firmware-version').textContent = state.firmware_version || '-';
  $('capabilities').textContent = Object.entries(state.capabilities).map(([k, v]) => k + ' ' + JSON.stringify(v))
    .join(', ') || '-';
  $('time-requests').textContent = state.time_requests ? state.time_requests + ', the last at ' +
    clock(state.last_time_request_at) + ' (answered)' : 'none';
  showFirmware(state.firmware);
  showProperties(state.properties);
  showLastMessage();
}

function showFirmware(firmware) {
  const bar = $('firmware-progress');
  if (!firmware) return;
  const step = firmware.step;
  bar.value = step !== null && step >= 0 ? step : 0;
  const failures = { '-2': 'download failed', '-3': 'check failed', '-4': 'writing the image failed' };
  $('firmware-step').textContent = step === null ? firmware.desc : step < 0 ? failures[step] || 'failed ' + step :
    step + ' %' + (firmware.desc ? ' (' + firmware.desc + ')' : '');
}

function showProperties(properties) {
  const body = $('properties').tBodies[0];
  const keys = Object.keys(properties).sort();
  $('property-keys').replaceChildren(...keys.map((key) => new Option(key)));
  for (const key of keys) {
    let row = body.querySelector('tr[data-key="' + key + '"]');
    if (!row) row = addPropertyRow(body, key);
    const value = properties[key];
    row.cells[1].textContent = typeof value === 'string' ? value : JSON.stringify(value);
  }
}

function addPropertyRow(body, key) {
  const row = body.insertRow(findRowIndex(body, key));
  row.dataset.key = key;
  row.insertCell().textContent = key;
  row.insertCell();
  const input = document.createElement('input');
  const button = document.createElement('button');
  button.textContent = 'Set';
  button.onclick = () => setProperty(key, input.value);
  input.onkeydown = (e) => { if (e.key === 'Enter') setProperty(key, input.value); };
  row.insertCell().append(input, button);
  return row;
}

function findRowIndex(body, key) {
  const rows = Array.from(body.rows);
  const at = rows.findIndex((row) => row.dataset.key > key);
  return at < 0 ? rows.length : at;
}

function setProperty(key, text) {
  if (!NAME.test(key)) return say('property-message', 'the property must be a name of letters, digits and _', 'error');
  const checked = checkPropertyValue(text);
  if (checked.error) return say('property-message', key + ': ' + checked.error + ' (not sent)', 'error');
  act('property-message', '/api/property', { key, value: text }, () =>
    say('property-message', 'set ' + key + ' to ' + JSON.stringify(checked.value) + ': sent, waiting for the device',
      'ok'));
}

function showLastMessage() {
  const at = page.state && page.state.last_message_at;
  $('last-message').textContent = at ? 'last message ' + ago(at) : '';
}

function clock(ms) { return new Date(ms).toLocaleTimeString(); }
function ago(ms) {
  const seconds = Math.max(0, Math.round((Date.now() - ms) / 1000));
  return seconds < 90 ? seconds + ' s ago' : clock(ms);
}

// --- events -----------------------------------------------------------------------------------------

function addEvent(event) {
  page.events.unshift(event);
  if (page.events.length > EVENTS_SHOWN) page.events.pop();
  const log = $('event-log');
  log.prepend(eventItem(event));
  if (log.children.length > EVENTS_SHOWN) log.lastChild.remove();
  keepAnswer(event);
  settleCall(event);
  takeRecords(event);
  if (window.p2pView) window.p2pView.onEvent(event);
}

function eventItem(event) {
  const item = document.createElement('li');
  item.className = event.kind;
  item.dataset.kind = event.kind;
  item.hidden = !!$('event-filter').value && $('event-filter').value !== event.kind;
  const kind = document.createElement('span');
  kind.className = 'kind';
  kind.textContent = event.kind;
  item.append(clock(event.at) + ' ', kind, event.text);
  return item;
}

function filterEvents() {
  const kind = $('event-filter').value;
  for (const item of $('event-log').children) item.hidden = !!kind && item.dataset.kind !== kind;
}

// --- service calls ----------------------------------------------------------------------------------

function callService(e) {
  e.preventDefault();
  const name = $('call-name').value.trim();
  if (!NAME.test(name)) {
    return say('call-message', 'the service must be a name of letters, digits and _ (not sent)', 'error');
  }
  const checked = checkServiceParams($('call-params').value);
  if (checked.error) return say('call-message', 'parameters refused: ' + checked.error + ' (not sent)', 'error');
  $('call-answer').textContent = '';
  act('call-message', '/api/service', { name, params: $('call-params').value }, (answer) => {
    say('call-message', name + ' sent as message ' + answer.id + ': waiting for the device', 'ok');
    const timer = setTimeout(() => noAnswer(answer.id, name), ANSWER_WAIT_MS);
    page.pendingCalls.set(answer.id, { name, timer });
    // The device may answer before the console's reply to this page arrives.
    if (page.answers.has(answer.id)) settleCall(page.answers.get(answer.id));
  });
}

function keepAnswer(event) {
  if (!event.reply_to) return;
  page.answers.set(event.reply_to, event);
  if (page.answers.size > ANSWERS_KEPT) page.answers.delete(page.answers.keys().next().value);
}

function settleCall(event) {
  const call = event.reply_to && page.pendingCalls.get(event.reply_to);
  if (!call) return;
  clearTimeout(call.timer);
  page.pendingCalls.delete(event.reply_to);
  if (event.kind === 'refusal') say('call-message', 'the device refused ' + call.name + ': ' + event.reason, 'error');
  else say('call-message', 'the device answered ' + call.name + ' (code ' + event.code + ')', 'ok');
  $('call-answer').textContent = JSON.stringify(event.kind === 'refusal' ? event.reason : event.data, null, 1);
}

function noAnswer(id, name) {
  if (!page.pendingCalls.delete(id)) return;
  say('call-message', name + ': no answer from the device in ' + ANSWER_WAIT_MS / 1000 +
    ' s (its camera services answer with what they do, see the events)', '');
}

// --- recordings ---------------------------------------------------------------------------------------

// Whoever asked (this page, another one, the terminal), the latest answer is what the time line shows.
function takeRecords(event) {
  if (event.kind !== 'answer' || !event.data) return;
  if (Array.isArray(event.data.RecordList)) showTimeline(event.data.RecordList);
  if (typeof event.data.RecordFlags === 'string') showMonth(event.data.RecordFlags);
}

function showTimeline(records) {
  const line = $('timeline');
  line.replaceChildren();
  if (!records.length) return say('records-message', 'no recordings', '');
  const begin = Math.min(...records.map((r) => r.BeginTime));
  const end = Math.max(...records.map((r) => r.EndTime));
  line.dataset.begin = begin;
  line.dataset.end = end;
  for (const record of records) {
    const bar = document.createElement('div');
    bar.className = 'record';
    bar.style.left = (100 * (record.BeginTime - begin) / (end - begin)) + '%';
    bar.style.width = (100 * (record.EndTime - record.BeginTime) / (end - begin)) + '%';
    bar.title = atobSafe(record.FileName) + ': ' + (record.EndTime - record.BeginTime) + ' s';
    line.append(bar);
  }
  say('records-message', records.length + ' recordings over ' + (end - begin) +
    ' s: click the line to play back from there', '');
}

function atobSafe(text) { try { return atob(text); } catch (e) { return text; } }

function showMonth(flags) {
  const days = [...flags].map((flag, i) => (flag === '1' ? i + 1 : 0)).filter((day) => day);
  say('records-message', 'days with recordings: ' + (days.join(', ') || 'none'), '');
}

function playFromTimeline(e) {
  const line = $('timeline');
  if (!line.dataset.begin) return say('records-message', 'list the recordings first', 'error');
  const fraction = (e.clientX - line.getBoundingClientRect().left) / line.clientWidth;
  const seconds = Math.max(0, Math.floor(fraction * (line.dataset.end - line.dataset.begin)));
  playBack(Number(line.dataset.begin) - page.recordsBegin + seconds, fraction);
}

function playBack(seek, fraction) {
  const line = $('timeline');
  line.querySelectorAll('.mark').forEach((mark) => mark.remove());
  const mark = document.createElement('div');
  mark.className = 'mark';
  mark.style.left = (100 * fraction) + '%';
  line.append(mark);
  act('records-message', '/api/action/playback', { seek }, (answer) => {
    say('records-message', 'playing back from ' + seek + ' s into the recordings', 'ok');
    showVideo(answer.hls, 'playback from ' + seek + ' s', true);
  });
}

// --- video ------------------------------------------------------------------------------------------

function startLive(stream) {
  act('video-message', '/api/action/live', {}, (answer) => {
    act('video-message', '/api/action/stream', { stream });
    showVideo(answer.hls, 'live ' + stream + ' stream', false);
  });
}

function showVideo(url, what, fromStart) {
  if (page.videoCodec !== 'h264') {
    return say('video-message', what + ': the camera sends H.265, which this browser cannot play (no H.265 in ' +
      'HLS here, nor in WebRTC). The relay stores it; in the terminal console "watch" plays it with ffplay, ' +
      '"check" decodes it, on a machine with a display.', 'error');
  }
  if (!url) return say('video-message', what + ': the console was started without the relay\'s HLS folder', 'error');
  if (window.p2pView) window.p2pView.stop();
  say('video-message', what + ': waiting for the first segments', 'ok');
  playHls(url, fromStart, what);
}

function playHls(url, fromStart, what) {
  const video = $('player');
  video.onplaying = () => say('video-message', what + ': playing', 'ok');
  video.onended = () => say('video-message', what + ': at its end', 'ok');
  if (page.hls) page.hls.destroy();
  video.srcObject = null;
  const hls = new Hls({ startPosition: fromStart ? 0 : -1, manifestLoadingMaxRetry: 30,
    manifestLoadingRetryDelay: 1000, levelLoadingMaxRetry: 30 });
  page.hls = hls;
  hls.on(Hls.Events.MANIFEST_PARSED, () => video.play().catch(() => {}));
  hls.on(Hls.Events.ERROR, (event, data) => {
    if (data.fatal && data.type === Hls.ErrorTypes.NETWORK_ERROR) setTimeout(() => hls.loadSource(url), 1000);
  });
  hls.loadSource(url);
  hls.attachMedia(video);
}

function showVideoFigures() {
  const video = $('player');
  const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
  if (video.srcObject || !page.hls) return;
  $('video-figures').textContent = 'HLS: ' + video.currentTime.toFixed(1) + ' s played, ' +
    (quality ? quality.totalVideoFrames + ' frames decoded, ' + quality.droppedVideoFrames + ' dropped, ' : '') +
    video.videoWidth + 'x' + video.videoHeight;
}

// --- wiring -----------------------------------------------------------------------------------------

function wire() {
  for (const kind of KINDS) $('event-filter').append(new Option(kind, kind));
  $('event-filter').onchange = filterEvents;
  $('property-form').onsubmit = (e) => {
    e.preventDefault();
    setProperty($('property-key').value.trim(), $('property-value').value);
  };
  $('call-form').onsubmit = callService;
  $('live-main').onclick = () => startLive('main');
  $('live-sub').onclick = () => startLive('sub');
  $('p2p-start').onclick = () => window.p2pView.start();
  $('p2p-stop').onclick = () => window.p2pView.stop();
  $('records').onclick = () => act('records-message', '/api/action/records', {});
  $('month').value = new Date().toISOString().slice(0, 7).replace('-', '');
  $('month-query').onclick = () => act('records-message', '/api/action/month', { month: $('month').value.trim() });
  $('timeline').onclick = playFromTimeline;
  $('picture').onclick = () => act('call-message', '/api/action/picture', {},
    () => say('call-message', 'picture asked for: its thumbnail shows below once the device uploaded it', 'ok'));
  $('firmware-announce').onclick = () => act('call-message', '/api/action/firmware',
    { version: $('firmware').value.trim() }, () => say('call-message', 'firmware announced', 'ok'));
  setInterval(() => { showLastMessage(); showVideoFigures(); }, 1000);
}

function showPictures(pictures) {
  $('pictures').replaceChildren(...pictures.map((picture) => {
    const figure = document.createElement('figure');
    const image = new Image();
    image.src = '/pictures/' + encodeURIComponent(picture.name);
    image.alt = picture.name;
    const caption = document.createElement('figcaption');
    caption.textContent = clock(picture.at);
    figure.append(image, caption);
    return figure;
  }));
}

wire();
load();
