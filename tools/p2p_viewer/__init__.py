"""A viewer of the camera's peer-to-peer media, independent of the camera's own code.

media/ rebuilds frames from RTP written in the camera's payload format (its depacketiser, decryption,
retransmission requests); media_receiver.py drives it, fed by udp_receiver.py from a plain UDP socket
on loopback or by ice_receiver.py over ICE after an offer/answer exchange (session.py, signalling.py);
cloud_viewer.py does the same through the cloud's MQTT broker (mqtt_signalling.py, viewer_text.py) and
playable.py muxes what it received into a file a player takes.
"""
