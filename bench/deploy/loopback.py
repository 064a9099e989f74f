"""What the deployment scripts share: free loopback ports, and the shipped HAProxy
configuration moved onto them."""

import os
import socket

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def haproxy_config(front, ports):
    """deploy/haproxy.cfg with its front on `front` and its instances 8701, 8702 ... on `ports`."""
    with open(os.path.join(REPO, "deploy/haproxy.cfg")) as f:
        config = f.read()
    config = config.replace("127.0.0.1:8686", "127.0.0.1:%d" % front)
    for i, port in enumerate(ports):
        config = config.replace("127.0.0.1:%d" % (8701 + i), "127.0.0.1:%d" % port)
    return config
