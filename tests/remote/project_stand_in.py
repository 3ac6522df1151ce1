"""A stand-in for a hosted project's data API (PostgREST) and Storage API.

Usage: project_stand_in.py PG_PORT PG_PASSWORD SECRET_KEY STORAGE_DIR
Prints its port, then answers on 127.0.0.1 until standard input closes.

Rows live in the PostgreSQL server on 127.0.0.1:PG_PORT (user "postgres", TLS),
in the mirror tables the application's schema initialisation made. It answers the
requests remote sync makes, as the real services would:
  GET   /rest/v1/{table}?select=a,b&col=eq.value&limit=n   rows as a JSON array
  POST  /rest/v1/{table}   (Prefer: resolution=merge-duplicates) INSERT ...
        ON CONFLICT (id) DO UPDATE of the sent columns; every row the same keys
  PATCH /rest/v1/{table}?id=eq.value   UPDATE of the sent columns
  POST  /storage/v1/bucket   a folder under STORAGE_DIR; an existing one is refused
  POST  /storage/v1/object/{bucket}/{path}   the bytes into the bucket's folder,
        each decoded segment one folder level ("/" inside a segment kept as %2F);
        an existing object is replaced only with x-upsert: true
Database errors answer as PostgREST does: 409 for a unique violation, else 400,
with {"code", "message", "details", "hint"}. Every request needs the secret key in
`apikey` and as "Bearer {key}" in Authorization.

Test controls:
  GET  /__requests   the requests so far: method, path, headers, body (text)
  POST /__hold  {"method", "prefix"}   requests that match wait until /__release
  GET  /__held   how many requests wait
  POST /__release  {"drop": true} to answer the held requests 503 without running them
  POST /__fail  {"method", "prefix", "status", "body"}   the next match answers that
"""
import hashlib
import json
import os
import re
import sys
import threading
from urllib.parse import parse_qsl, unquote, urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, run

try:
    import psycopg2
except ImportError:  # an interpreter other than Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    import psycopg2
from psycopg2 import errors, pool, sql

pg_port, pg_password, secret_key, storage_dir = sys.argv[1:5]
TABLES = {"mendrel_remote_workspaces", "mendrel_remote_documents", "mendrel_remote_assets",
          "mendrel_remote_document_provenance"}
IDENTIFIER = re.compile(r"^[a-z_][a-z0-9_]*$")

connections = pool.ThreadedConnectionPool(
    1, 8, host="127.0.0.1", port=int(pg_port), user="postgres", password=pg_password,
    dbname="postgres", sslmode="require")
lock = threading.Lock()
requests = []
holds = []
failures = []
held = 0
drop_held = False
released = threading.Event()


class Refusal(Exception):
    def __init__(self, status, body):
        super().__init__(body)
        self.status = status
        self.body = body


def rest_error(status, code, message):
    return Refusal(status, {"code": code, "message": message, "details": None, "hint": None})


def storage_error(status, error, message):
    return Refusal(400 if status != 404 else 404,
                   {"statusCode": str(status), "error": error, "message": message})


def run_sql(query, params=(), fetch=False):
    connection = connections.getconn()
    try:
        with connection, connection.cursor() as cursor:
            cursor.execute(query, params)
            if not fetch:
                return None
            names = [column.name for column in cursor.description]
            return [dict(zip(names, row)) for row in cursor.fetchall()]
    except psycopg2.Error as error:
        status = 409 if isinstance(error, errors.UniqueViolation) else 400
        raise rest_error(status, error.pgcode, str(error).strip()) from error
    finally:
        connections.putconn(connection)


def identifier(name):
    if not IDENTIFIER.match(name):
        raise rest_error(400, "PGRST100", f"unexpected column {name!r}")
    return sql.Identifier(name)


def table_of(path):
    table = path[len("/rest/v1/"):]
    if table not in TABLES:
        raise rest_error(404, "42P01", f'relation "public.{table}" does not exist')
    return sql.Identifier(table)


def filters(pairs):
    """eq filters as a WHERE clause, and the limit."""
    clauses, params, limit = [], [], None
    for name, value in pairs:
        if name == "select":
            continue
        if name == "limit":
            limit = int(value)
            continue
        if not value.startswith("eq."):
            raise rest_error(400, "PGRST100", f"unsupported filter {name}={value}")
        clauses.append(sql.SQL("{} = %s").format(identifier(name)))
        params.append(value[3:])
    where = sql.SQL(" WHERE ") + sql.SQL(" AND ").join(clauses) if clauses else sql.SQL("")
    return where, params, limit


def select(path, query):
    pairs = parse_qsl(query, keep_blank_values=True)
    columns = next((value for name, value in pairs if name == "select"), "*")
    chosen = sql.SQL("*") if columns == "*" else sql.SQL(", ").join(
        identifier(name) for name in columns.split(","))
    where, params, limit = filters(pairs)
    statement = sql.SQL("SELECT {} FROM {}{}").format(chosen, table_of(path), where)
    if limit is not None:
        statement += sql.SQL(" LIMIT {}").format(sql.Literal(limit))
    return 200, run_sql(statement, params, fetch=True)


def upsert(path, headers, body):
    rows = json.loads(body)
    rows = rows if isinstance(rows, list) else [rows]
    if not rows:
        return 201, None
    keys = list(rows[0].keys())
    if any(set(row.keys()) != set(keys) for row in rows):
        raise rest_error(400, "PGRST102", "All object keys must match")
    names = sql.SQL(", ").join(identifier(key) for key in keys)
    values = sql.SQL(", ").join(
        sql.SQL("({})").format(sql.SQL(", ").join(sql.Placeholder() * len(keys))) for _ in rows)
    statement = sql.SQL("INSERT INTO {} ({}) VALUES {}").format(table_of(path), names, values)
    if "resolution=merge-duplicates" in (headers.get("Prefer") or ""):
        updates = sql.SQL(", ").join(
            sql.SQL("{0} = EXCLUDED.{0}").format(identifier(key)) for key in keys if key != "id")
        statement += sql.SQL(" ON CONFLICT (id) DO UPDATE SET {}").format(updates)
    run_sql(statement, [row[key] for row in rows for key in keys])
    return 201, None


def update(path, query, body):
    columns = json.loads(body)
    where, params, _ = filters(parse_qsl(query, keep_blank_values=True))
    sets = sql.SQL(", ").join(
        sql.SQL("{} = %s").format(identifier(key)) for key in columns)
    run_sql(sql.SQL("UPDATE {} SET {}{}").format(table_of(path), sets, where),
            list(columns.values()) + params)
    return 204, None


def create_bucket(body):
    bucket = json.loads(body)["id"]
    folder = os.path.join(storage_dir, bucket.replace("/", "%2F"))
    if os.path.isdir(folder):
        raise storage_error(409, "Duplicate", "The resource already exists")
    os.makedirs(folder)
    return 200, {"name": bucket}


def upload(raw_path, headers, payload):
    segments = [unquote(segment) for segment in raw_path[len("/storage/v1/object/"):].split("/")]
    if any(segment in ("", ".", "..") for segment in segments):
        raise storage_error(400, "Invalid key", f"Invalid key: {raw_path}")
    folder = os.path.join(storage_dir, segments[0].replace("/", "%2F"))
    if not os.path.isdir(folder):
        raise storage_error(404, "Bucket not found", "Bucket not found")
    target = os.path.join(folder, *(segment.replace("/", "%2F") for segment in segments[1:]))
    if os.path.exists(target) and headers.get("x-upsert") != "true":
        raise storage_error(409, "Duplicate", "The resource already exists")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(payload)
    return 200, {"Key": "/".join(segments)}


def matches(rule, method, path):
    return rule["method"] == method and path.startswith(rule["prefix"])


class Handler(StandInHandler):
    def handle_any(self):
        global held
        payload = self.read_body()
        split = urlsplit(self.path)
        if split.path.startswith("/__"):
            return self.control(split.path, payload)
        body = payload.decode("utf-8", "replace")
        with lock:
            requests.append({"method": self.command, "path": self.path,
                             "headers": dict(self.headers.items()),
                             "body": body if split.path.startswith("/rest/") else
                             hashlib.sha256(payload).hexdigest(),
                             "bytes": len(payload)})
            hold = next((rule for rule in holds if matches(rule, self.command, self.path)), None)
            failure = next((rule for rule in failures if matches(rule, self.command, self.path)),
                           None)
            if failure:
                failures.remove(failure)
            if hold:
                held += 1
        if hold:
            released.wait(120)
            with lock:
                held -= 1
                dropped = drop_held
            if dropped:
                return self.answer(503, {"message": "dropped"})
        if failure:
            return self.answer(failure["status"], failure["body"])
        try:
            if (self.headers.get("apikey") != secret_key or
                    self.headers.get("Authorization") != f"Bearer {secret_key}"):
                raise Refusal(401, {"message": "Invalid API key"})
            status, reply = self.route(split, payload, body)
        except Refusal as refusal:
            status, reply = refusal.status, refusal.body
        self.answer(status, reply)

    def route(self, split, payload, body):
        path, method = split.path, self.command
        if path.startswith("/rest/v1/"):
            if method == "GET":
                return select(path, split.query)
            if method == "POST":
                return upsert(path, self.headers, body)
            if method == "PATCH":
                return update(path, split.query, body)
        if method == "POST" and path == "/storage/v1/bucket":
            return create_bucket(body)
        if method == "POST" and path.startswith("/storage/v1/object/"):
            return upload(self.path, self.headers, payload)
        return 404, {"message": "no route"}

    def control(self, path, payload):
        global holds, drop_held
        with lock:
            if path == "/__requests":
                return self.answer(200, requests)
            if path == "/__held":
                return self.answer(200, held)
            if path == "/__hold":
                released.clear()
                drop_held = False
                holds.append(json.loads(payload))
                return self.answer(200, None)
            if path == "/__release":
                holds = []
                drop_held = bool(payload) and json.loads(payload).get("drop", False)
                released.set()
                return self.answer(200, None)
            if path == "/__fail":
                failures.append(json.loads(payload))
                return self.answer(200, None)
        return self.answer(404, {"message": "no control"})

    def answer(self, status, reply):
        data = b"" if reply is None else json.dumps(reply).encode()
        self.send(status, data, [("Content-Type", "application/json")] if data else [])

    do_GET = do_POST = do_PATCH = handle_any


run(Handler)
