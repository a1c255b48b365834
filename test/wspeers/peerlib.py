"""What the aiohttp test peers share: the log line on stdout that the tests
read, and serving an application on a free loopback port until killed."""
import asyncio
import sys

from aiohttp import web


def log(*parts):
    print(*parts, flush=True)


async def serve_forever(app):
    """Serves app on 127.0.0.1 and a free port, prints "PORT <n>", never returns."""
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    log(f"PORT {site._server.sockets[0].getsockname()[1]}")
    await asyncio.Future()


def run(main):
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
