"""The file store: POST /api/v2/files and GET /api/v2/files/{id}?format=.

Files are content-addressed: the same bytes from the same user keep one ID
(201 for a new file, 200 for one already stored). A body over MAX_FILE_SIZE
is refused with 413. A body sent as "application/x-tar" must be a tar stream
the way the client writes it: whole 512-byte blocks, ustar headers with
valid checksums, each entry's data padded to the block, relative names that
do not climb out of the directory, no end-of-archive blocks required.

GET /__standin/files lists what was stored (ID, size, content type), for
tests that must tell an upload from a request that was cut short."""

import hashlib
import uuid

from aiohttp import web

from families.familystate import family_state, route
from store import api_error, authenticated

MAX_FILE_SIZE = 10 * 1024 * 1024
BLOCK = 512
STATE = "files"
# IDs are derived from the content and the uploader: stable across resets.
ID_NAMESPACE = uuid.UUID("0b9d8d1e-63a8-4d0e-8a53-9b1f0f4e2a10")


def _files(store):
    # hash of (uploader, bytes) -> {"id", "data", "content_type", "created_by"}
    return family_state(store, STATE, dict)


def _octal(field):
    text = field.split(b"\0", 1)[0].strip(b" ")
    if not text:
        return 0
    return int(text, 8)


def check_tar(data):
    """The reason the stream is not a tar stream as the client writes it, or
    None when it is one."""
    if len(data) % BLOCK != 0:
        return "the stream is %d bytes, not a whole number of 512-byte blocks" % len(data)
    off = 0
    entries = 0
    while off < len(data):
        block = data[off:off + BLOCK]
        if block == b"\0" * BLOCK:
            # Only end-of-archive blocks may follow.
            if data[off:].strip(b"\0"):
                return "data after a zero block at offset %d" % off
            break
        if block[257:263] != b"ustar\0" or block[263:265] != b"00":
            return "no ustar header at offset %d" % off
        try:
            want = _octal(block[148:156])
            size = _octal(block[124:136])
        except ValueError:
            return "a numeric field is not octal at offset %d" % off
        got = sum(block[:148]) + 8 * 32 + sum(block[156:])
        if got != want:
            return "bad header checksum at offset %d" % off
        kind = block[156:157]
        name = block[0:100].split(b"\0", 1)[0]
        prefix = block[345:500].split(b"\0", 1)[0]
        full = (prefix + b"/" + name) if prefix else name
        if kind in (b"0", b"\0", b"7", b"x", b"g"):
            data_blocks = (size + BLOCK - 1) // BLOCK
        else:
            if size != 0:
                return "entry %r of type %r has a size" % (full.decode("latin-1"), kind.decode("latin-1"))
            data_blocks = 0
        if kind not in (b"x", b"g"):
            parts = full.decode("utf-8", "replace").rstrip("/").split("/")
            if full.startswith(b"/") or ".." in parts:
                return "entry name %r leaves the directory" % full.decode("latin-1")
            entries += 1
        end = off + BLOCK + data_blocks * BLOCK
        if end > len(data):
            return "entry %r is cut short" % full.decode("latin-1")
        pad = data[off + BLOCK + size:end]
        if pad.strip(b"\0"):
            return "entry %r is not padded with zeros" % full.decode("latin-1")
        off = end
    if entries == 0:
        return "the archive holds no entry"
    return None


def register(app, get_store):
    r = lambda h: route(get_store, authenticated(h))  # noqa: E731
    app.router.add_post("/api/v2/files", r(upload))
    app.router.add_get("/api/v2/files/{id}", r(download))
    app.router.add_get("/__standin/files", route(get_store, list_files))


async def upload(request, store):
    content_type = request.headers.get("Content-Type", "")
    if content_type == "":
        return api_error(400, "Unsupported content type header \"\".")
    data = request["body"]
    if len(data) > MAX_FILE_SIZE:
        return api_error(413, "File is too large.",
                         "Maximum file size is %d bytes, got %d." % (MAX_FILE_SIZE, len(data)))
    if content_type == "application/x-tar":
        problem = check_tar(data)
        if problem:
            return api_error(400, "Invalid tar archive.", problem)
    caller = request["caller"]["id"]
    digest = hashlib.sha256(caller.encode() + b"\0" + data).hexdigest()
    files = _files(store)
    f = files.get(digest)
    if f is not None:
        return web.json_response({"hash": f["id"]}, status=200)
    fid = str(uuid.uuid5(ID_NAMESPACE, digest))
    files[digest] = {"id": fid, "data": data, "content_type": content_type, "created_by": caller}
    return web.json_response({"hash": fid}, status=201)


async def download(request, store):
    fid = request.match_info["id"]
    try:
        uuid.UUID(fid)
    except ValueError:
        return api_error(400, "Invalid file ID %r." % fid)
    fmt = request.query.get("format", "")
    if fmt not in ("",):
        return api_error(400, "Unsupported format %r." % fmt)
    for f in _files(store).values():
        if f["id"] == fid:
            return web.Response(status=200, body=f["data"], headers={"Content-Type": f["content_type"]})
    return api_error(404, "File not found.")


async def list_files(request, store):
    return web.json_response([{"id": f["id"], "size": len(f["data"]), "content_type": f["content_type"]}
                              for f in _files(store).values()])
