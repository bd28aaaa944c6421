#!/usr/bin/env python3
"""Serves a folder (default build-web/page) on 127.0.0.1 with the headers cross-origin isolation
needs (so the page may use workers with shared memory), and prints the address.

    scripts/web-serve.py [--port N] [--no-isolation] [DIR]   (port 0, the default, takes a free one)

--no-isolation leaves the headers out, as most static hosts do: the page then runs its one-thread
program.
"""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-isolation", action="store_true",
                        help="leave out the cross-origin isolation headers (the page runs on one thread)")
    parser.add_argument("folder", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build-web", "page"))
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        print(f"Error: {args.folder} has no index.html; build the page first (./run.sh --web)", file=sys.stderr)
        return 1
    Handler.isolated = not args.no_isolation
    handler = functools.partial(Handler, directory=os.path.abspath(args.folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
