"""Depacketising, decryption, loss repair and frame output for the camera's RTP payload format."""
