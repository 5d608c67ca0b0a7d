#!/usr/bin/env bash
# Runs the demo device program against a local cloud, on loopback only:
#   installs what is missing (tools/setup.sh), builds the program (Release, build/demo), makes the default
#   media (media/) and throw-away certificates, starts mosquitto over TLS, nginx with its RTMP module and
#   coturn as the STUN server on free ports, starts the device program against them, and then the cloud
#   console (tools/cloud_console.py) that sends the camera's commands ("p2p" watches peer to peer) and
#   serves the web console on a free 127.0.0.1 port (its URL is printed).
#   Ctrl-C (or "quit") stops everything this script started.
# Usage: bash tools/demo.sh [--h264] [DEVICE OPTION...]   (state and logs in build/demo-run/)
#   --h264: the camera sends H.264 (media-h264/), which web viewers ("p2p web") need.
#   Device options go to the device program, e.g. --record-mode file (recordings played file by file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
codec=h265 media=$root/media
if [ "${1:-}" = --h264 ]; then
  codec=h264 media=$root/media-h264
  shift
fi
device_options=("$@")
build=$root/build/demo
run=$root/build/demo-run

# A made-up device; the secret is Base64 of 32 bytes, as the relay URL signature needs.
PRODUCT_KEY=a1DemoCam
DEVICE_NAME=camera01
DEVICE_SECRET=ZGVtby1jYW1lcmEtZGV2aWNlLXNlY3JldC0wMTIzNDU=
CONSOLE_USER=console

pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo "demo: stopped the device program, coturn, nginx and mosquitto"
}

free_port() {  # [udp]
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(type=socket.SOCK_DGRAM if sys.argv[1:] == ["udp"] else socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' "$@"
}

wait_for_stun() {  # port: until a Binding request is answered
  /usr/bin/python3 - "$1" <<'PY' || { echo "demo: coturn did not start, see $run" >&2; return 1; }
import os, socket, sys
request = bytes.fromhex("000100002112a442") + os.urandom(12)
for _ in range(100):
    with socket.socket(type=socket.SOCK_DGRAM) as s:
        s.settimeout(0.1)
        s.sendto(request, ("127.0.0.1", int(sys.argv[1])))
        try:
            if s.recv(1500)[8:20] == request[8:20]:
                sys.exit(0)
        except OSError:
            pass
sys.exit(1)
PY
}

wait_for_port() {  # port name
  for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $1), 0.2)" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "demo: $2 did not start, see $run" >&2
  return 1
}

# The broker knows the device by the credentials the cloud SDK computes: user "name&key", password the
# HMAC-SHA1 of the sign text under the device secret.
device_password() {
  /usr/bin/python3 - "$PRODUCT_KEY" "$DEVICE_NAME" "$DEVICE_SECRET" <<'PY'
import hashlib, hmac, sys
pk, dn, ds = sys.argv[1:]
text = "clientId%s.%sdeviceName%sproductKey%stimestamp2524608000000" % (pk, dn, dn, pk)
print(hmac.new(ds.encode(), text.encode(), hashlib.sha1).hexdigest())
PY
}

bash "$root/tools/setup.sh"
echo "demo: building the device program in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOV_BUILD_TESTS=OFF -DOV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target demo media_check >/dev/null
echo "demo: making the default media in $media (the first run encodes two minutes of video)"
OV_MEDIA_CHECK=$build/sample/ipc_operation/media_check bash "$root/tools/make_default_media.sh" "$media" "$codec" >/dev/null

mkdir -p "$run"/{rec,hls,www/fw,www/up,tmp,p2p}
[ -f "$run/certs/ca.crt" ] || bash "$root/tools/make_certs.sh" "$run/certs"
mqtt_port=$(free_port); rtmp_port=$(free_port); https_port=$(free_port); stun_port=$(free_port udp)
console_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))')
: > "$run/passwd"
mosquitto_passwd -b "$run/passwd" "$DEVICE_NAME&$PRODUCT_KEY" "$(device_password)"
mosquitto_passwd -b "$run/passwd" "$CONSOLE_USER" "$console_password"
cat > "$run/mosquitto.conf" <<CONF
user root
allow_anonymous false
password_file $run/passwd
persistence false
log_dest stderr
# The web console learns from the broker's notices when the device comes and goes.
log_dest topic
# Without it every broker hop waits for the receiver's delayed ACK (about 40 ms).
set_tcp_nodelay true
listener $mqtt_port 127.0.0.1
cafile $run/certs/ca.crt
certfile $run/certs/server.crt
keyfile $run/certs/server.key
tls_version tlsv1.2
CONF
cat > "$run/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off; master_process on; worker_processes 1; user root;
pid $run/nginx.pid; error_log $run/nginx-error.log info;
events { worker_connections 256; }
rtmp { server { listen 127.0.0.1:$rtmp_port; chunk_size 4096;
  application live { live on; record all; record_path $run/rec; record_unique off;
    hls on; hls_path $run/hls; hls_fragment 1s; hls_playlist_length 6s; } } }
http { access_log $run/nginx-access.log; client_body_temp_path $run/tmp;
  server { listen 127.0.0.1:$https_port ssl; server_name localhost;
    ssl_certificate $run/certs/server.crt; ssl_certificate_key $run/certs/server.key;
    location /fw/ { root $run/www; }
    location /up/ { root $run/www; dav_methods PUT; create_full_put_path on; client_max_body_size 16m; } } }
CONF

trap cleanup EXIT
trap 'exit 130' INT TERM
# Each server in a session of its own: Ctrl-C reaches the console, and this script stops them by PID.
setsid mosquitto -c "$run/mosquitto.conf" > "$run/mosquitto.log" 2>&1 &
pids+=($!)
wait_for_port "$mqtt_port" mosquitto
setsid nginx -c "$run/nginx.conf" -p "$run" -e "$run/nginx-error.log" > "$run/nginx.out" 2>&1 &
pids+=($!)
wait_for_port "$rtmp_port" nginx
setsid turnserver -n -L 127.0.0.1 -p "$stun_port" -S --no-tcp --no-tls --no-dtls --no-cli --log-file stdout \
  > "$run/coturn.log" 2>&1 &
pids+=($!)
wait_for_stun "$stun_port"
# The device starts once the console listens, so that its first reports are seen too.
rm -f "$run/console.ready"
(for _ in $(seq 300); do [ -f "$run/console.ready" ] && break; sleep 0.1; done
 cd "$media" && exec setsid "$build/sample/demo" -p "$PRODUCT_KEY" -n "$DEVICE_NAME" -s "$DEVICE_SECRET" \
  --broker-port "$mqtt_port" --broker-ca "$run/certs/ca.crt" "${device_options[@]}") > "$run/device.log" 2>&1 &
pids+=($!)
echo "demo: mosquitto on 127.0.0.1:$mqtt_port (TLS), nginx RTMP on 127.0.0.1:$rtmp_port, HTTPS on 127.0.0.1:$https_port,"
echo "demo: coturn (STUN) on 127.0.0.1:$stun_port"
echo "demo: the device program starts with the console, its output goes to $run/device.log"
/usr/bin/python3 "$root/tools/cloud_console.py" --port "$mqtt_port" --cafile "$run/certs/ca.crt" \
  --user "$CONSOLE_USER" --password "$console_password" --product-key "$PRODUCT_KEY" --device-name "$DEVICE_NAME" \
  --rtmp-port "$rtmp_port" --https-port "$https_port" --www "$run/www" --recordings "$run/rec" \
  --device-log "$run/device.log" --ready-file "$run/console.ready" --stun-port "$stun_port" --p2p-out "$run/p2p" \
  --web-port 0 --hls "$run/hls" --video-codec "$codec"
