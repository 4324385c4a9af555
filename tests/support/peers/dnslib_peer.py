"""A real DNS server for the DNS tests: dnslib answering UDP and TCP on one address and port from a
zone given as JSON. Unlike dnslib's own zone resolver it tells a name that exists without the asked
type (NOERROR, no answer: "no data") from a name that does not exist (NXDOMAIN), as real servers do,
and it follows CNAMEs. Names listed under "slow" are answered only after "slow_seconds", to make a
client's time-out run out. Prints "READY <port>" once it listens and stops when its standard input
closes.

Zone: {"records": [{"name": "example.com", "type": "TXT", "value": ["v=spf1 ", "-all"]},
                   {"name": "example.com", "type": "MX", "value": [10, "mx.example.com"]},
                   {"name": "example.com", "type": "NS", "value": "ns.example.com"},
                   {"name": "www.example.com", "type": "CNAME", "value": "example.com"}],
       "slow": ["slow.example"], "slow_seconds": 3}"""

import argparse
import json
import sys
import time

from dnslib import CNAME, MX, NS, QTYPE, RCODE, RR, SOA, TXT, DNSLabel
from dnslib.server import BaseResolver, DNSLogger, DNSServer


def rdata_of(kind, value):
    if kind == "TXT":
        strings = value if isinstance(value, list) else [value]
        return TXT([s.encode("utf-8") for s in strings])
    if kind == "MX":
        return MX(value[1], value[0])
    if kind == "NS":
        return NS(value)
    if kind == "CNAME":
        return CNAME(value)
    raise ValueError("unsupported record type %s" % kind)


class ZoneResolver(BaseResolver):
    def __init__(self, zone):
        self.records = []
        for record in zone.get("records", []):
            name = DNSLabel(record["name"])
            kind = record["type"]
            self.records.append((name, kind, RR(name, getattr(QTYPE, kind),
                                                rdata=rdata_of(kind, record["value"]), ttl=60)))
        self.slow = {DNSLabel(name) for name in zone.get("slow", [])}
        self.slow_seconds = float(zone.get("slow_seconds", 3))

    def name_exists(self, name):
        # A name exists when it or a name below it holds a record (an empty non-terminal exists too).
        return any(owner == name or owner.matchSuffix(name) for owner, _, _ in self.records)

    def resolve(self, request, handler):
        reply = request.reply()
        qname = request.q.qname
        qtype = QTYPE[request.q.qtype]
        if qname in self.slow:
            time.sleep(self.slow_seconds)
        for _ in range(8):
            found = [rr for owner, kind, rr in self.records if owner == qname and kind == qtype]
            if found:
                for rr in found:
                    reply.add_answer(rr)
                return reply
            aliases = [rr for owner, kind, rr in self.records if owner == qname and kind == "CNAME"]
            if not aliases:
                break
            reply.add_answer(aliases[0])
            qname = aliases[0].rdata.label
        if self.name_exists(qname):
            reply.add_auth(RR(qname, QTYPE.SOA, ttl=60,
                              rdata=SOA("ns.test.", "hostmaster.test.", (1, 3600, 600, 86400, 60))))
        else:
            reply.header.rcode = RCODE.NXDOMAIN
        return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--zone", required=True)
    args = parser.parse_args()
    with open(args.zone, encoding="utf-8") as f:
        zone = json.load(f)
    resolver = ZoneResolver(zone)
    logger = DNSLogger(log="-request,-reply,-truncated,-error,-recv,-send,-data", prefix=False)
    servers = [DNSServer(resolver, address=args.address, port=args.port, logger=logger, tcp=tcp)
               for tcp in (False, True)]
    for server in servers:
        server.start_thread()
    print("READY %d" % servers[0].server.server_address[1], flush=True)
    sys.stdin.read()
    for server in servers:
        server.stop()


if __name__ == "__main__":
    main()
