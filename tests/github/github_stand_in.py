"""A stand-in for GitHub: the device flow on its web host, and the REST API's
user, repository and Git Data endpoints over real bare repositories.

Usage: github_stand_in.py SCRIPT_FILE REPOS_DIR
Prints its port, then answers on 127.0.0.1 until standard input closes. The web
host and the API are the same origin.

SCRIPT_FILE is read again at every request. Its optional "token" is the only
bearer token the API accepts, "login" owns the repositories it creates. Any other
key "METHOD /path" holds scripted replies: each request of that route takes the
next one, the last repeating. A reply is {"status": 200, "json": value} or
{"status": 200, "text": "raw body"}, with optional "headers" {name: value}.
Routes without a script: "POST /user/repos" creates REPOS_DIR/{login}/{name}.git
(empty, as GitHub does without auto_init), "GET /repos/{owner}/{name}" finds it,
and the Git Data endpoints read and write it with git plumbing; a branch moves
only as a fast-forward, and an empty repository answers 409.

GET /__requests answers the requests seen so far as a list of
{"method", "path", "headers", "body", "at" (seconds, monotonic)}.
"""
import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, next_scripted_reply, run

script_file, repos_dir = sys.argv[1], sys.argv[2]
requests = []
taken = {}
lock = threading.Lock()
GIT_ENV = dict(os.environ, GIT_AUTHOR_NAME="Mendrel", GIT_AUTHOR_EMAIL="mendrel@example.invalid",
               GIT_COMMITTER_NAME="Mendrel", GIT_COMMITTER_EMAIL="mendrel@example.invalid")


def git(repo, *args, stdin=None, env=None):
    done = subprocess.run(["git", "-C", repo, *args], input=stdin, capture_output=True,
                          env=env or GIT_ENV)
    return done.returncode, done.stdout.decode().strip()


def reply(status, value):
    return {"status": status, "json": value}


def repository_record(owner, name):
    page = f"https://github.test/{owner}/{name}"
    return {"name": name, "owner": {"login": owner}, "private": True,
            "html_url": page, "clone_url": page + ".git"}


def builtin(method, path, body, script):
    if method == "POST" and path == "/user/repos":
        owner = script.get("login", "octocat")
        repo = os.path.join(repos_dir, owner, body["name"] + ".git")
        if os.path.isdir(repo):
            return reply(422, {"message": "Repository creation failed."})
        subprocess.run(["git", "init", "--quiet", "--bare", "--initial-branch=main", repo], check=True)
        return reply(201, repository_record(owner, body["name"]))
    match = re.fullmatch(r"/repos/([^/]+)/([^/]+)(/.*)?", path)
    if not match:
        return reply(404, {"message": "Not Found"})
    owner, name, rest = match.group(1), match.group(2), match.group(3) or ""
    repo = os.path.join(repos_dir, owner, name + ".git")
    if not os.path.isdir(repo):
        return reply(404, {"message": "Not Found"})
    if method == "GET" and rest == "":
        return reply(200, repository_record(owner, name))
    return git_data(repo, method, rest, body)


def git_data(repo, method, rest, body):
    empty = git(repo, "for-each-ref", "--count=1")[1] == ""
    if method == "GET" and rest.startswith("/git/ref/heads/"):
        if empty:
            return reply(409, {"message": "Git Repository is empty."})
        code, sha = git(repo, "rev-parse", "--verify", "-q", "refs/heads/" + rest[15:])
        if code != 0:
            return reply(404, {"message": "Not Found"})
        return reply(200, {"ref": "refs/heads/" + rest[15:], "object": {"sha": sha, "type": "commit"}})
    if method == "GET" and rest.startswith("/git/commits/"):
        code, tree = git(repo, "rev-parse", "--verify", "-q", rest[13:] + "^{tree}")
        if code != 0:
            return reply(404, {"message": "Not Found"})
        return reply(200, {"sha": rest[13:], "tree": {"sha": tree}})
    if method == "POST" and rest == "/git/blobs":
        code, sha = git(repo, "hash-object", "-w", "--stdin", stdin=body["content"].encode())
        return reply(201, {"sha": sha, "url": "blob", "size": len(body["content"])})
    if method == "POST" and rest == "/git/trees":
        return make_tree(repo, body)
    if method == "POST" and rest == "/git/commits":
        args = ["commit-tree", body["tree"], "-m", body["message"]]
        for parent in body["parents"]:
            args += ["-p", parent]
        code, sha = git(repo, *args)
        if code != 0:
            return reply(422, {"message": "Tree or parent not found"})
        return reply(201, {"sha": sha, "tree": {"sha": body["tree"]}})
    if method == "POST" and rest == "/git/refs":
        code, _ = git(repo, "update-ref", body["ref"], body["sha"], "")
        if code != 0:
            return reply(422, {"message": "Reference already exists"})
        return reply(201, {"ref": body["ref"], "object": {"sha": body["sha"]}})
    if method == "PATCH" and rest.startswith("/git/refs/heads/"):
        ref = "refs/heads/" + rest[16:]
        code, old = git(repo, "rev-parse", "--verify", "-q", ref)
        if code != 0:
            return reply(422, {"message": "Reference does not exist"})
        if not body.get("force") and git(repo, "merge-base", "--is-ancestor", old, body["sha"])[0] != 0:
            return reply(422, {"message": "Update is not a fast forward"})
        code, _ = git(repo, "update-ref", ref, body["sha"], old)
        if code != 0:
            return reply(422, {"message": "Update is not a fast forward"})
        return reply(200, {"ref": ref, "object": {"sha": body["sha"]}})
    return reply(404, {"message": "Not Found"})


def make_tree(repo, body):
    index = os.path.join(repo, "stand-in-index-%d" % threading.get_ident())
    env = dict(GIT_ENV, GIT_INDEX_FILE=index)
    try:
        if "base_tree" in body:
            if git(repo, "read-tree", body["base_tree"], env=env)[0] != 0:
                return reply(422, {"message": "Invalid base_tree"})
        else:
            git(repo, "read-tree", "--empty", env=env)
        # Mode 0 removes a path from the index; a bare repository has no work tree to consult.
        lines = "".join(f'{entry["mode"]} {entry["sha"]}\t{entry["path"]}\n' if entry["sha"]
                        else f'0 {"0" * 40}\t{entry["path"]}\n' for entry in body["tree"])
        if git(repo, "update-index", "--index-info", stdin=lines.encode(), env=env)[0] != 0:
            return reply(422, {"message": "Invalid tree entry"})
        code, sha = git(repo, "write-tree", env=env)
        return reply(201, {"sha": sha})
    finally:
        if os.path.exists(index):
            os.remove(index)


class Handler(StandInHandler):
    def handle_any(self):
        raw = self.read_body().decode("utf-8", "replace")
        path = self.path.split("?")[0]
        if self.command == "GET" and path == "/__requests":
            with lock:
                return self.send_scripted(reply(200, requests))
        with lock:
            requests.append({"method": self.command, "path": path, "headers": dict(self.headers.items()),
                             "body": raw, "at": time.monotonic()})
            with open(script_file, encoding="utf-8") as f:
                script = json.load(f)
            route = f"{self.command} {path}"
            replies = script.get(route)
            if replies:
                return self.send_scripted(next_scripted_reply(taken, route, replies))
            if path.startswith("/login/"):
                return self.send_scripted(reply(404, {"error": "not_found"}))
            token = script.get("token")
            if token and self.headers.get("Authorization") != "Bearer " + token:
                return self.send_scripted(reply(401, {"message": "Bad credentials"}))
            try:
                body = json.loads(raw) if raw else {}
                return self.send_scripted(builtin(self.command, path, body, script))
            except (KeyError, TypeError, ValueError) as error:
                return self.send_scripted(reply(400, {"message": "Problems parsing JSON: %s" % error}))

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


run(Handler)
