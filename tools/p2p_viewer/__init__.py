"""A viewer of the camera's peer-to-peer media, independent of the camera's own code.

media/ rebuilds frames from RTP written in the camera's payload format (its depacketiser, decryption,
retransmission requests); udp_receiver.py feeds it from a plain UDP socket on loopback.
"""
