"""A web server and a search engine's results page for the web tools' tests.

Listens on 127.0.0.1 on a port of its own choosing, printed as the first line; ends
when its standard input closes.

Routes:
  /page                   an HTML page titled " Example &amp; Co "
  /bare                   HTML markup without a Content-Type header
  /missing                404 with an HTML body
  /redirect?to=URL        302 to URL
  /huge                   11 MiB of text
  /search?q=...           a results page: ten distinct result__a links, a repeated one,
                          a redirect link carrying its target in "uddg"; the query shows
                          in the first title
  /plain-links?q=...      a page without result__a anchors
  /status/{code}          that status
"""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_in_http import StandInHandler, run


def results_page(query, raw_query):
    links = [f'<a class="result__a" href="https://site{n}.example.com/{n}">Result <b>{n}</b></a>'
             for n in range(1, 11)]
    links.insert(0, '<a class="result__a" href="https://first.example.com/?x=1&amp;y=2">'
                    f'First {query} [{raw_query}]</a>')
    links.insert(1, '<a class="result__a" href="https://first.example.com/?x=1&amp;y=2">Again</a>')
    links.insert(2, '<a class="result__a" href="/l/?uddg=https%3A%2F%2Fdocs.example.org%2Fa%3Fb%3D1'
                    '&amp;rut=x">Redirected &amp; decoded</a>')
    return "<html><body>" + "\n".join(f"<div>{link}</div>" for link in links) + "</body></html>"


class Server(StandInHandler):
    def reply(self, code, body, content_type="text/html; charset=utf-8", headers=()):
        body = body.encode() if isinstance(body, str) else body
        typed = [("Content-Type", content_type)] if content_type else []
        self.send(code, body, typed + list(headers))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/page":
            self.reply(200, "<html><head><title> Example &amp; Co </title></head>"
                            "<body><p>Hello</p><script>x()</script><p>world</p></body></html>")
        elif url.path == "/bare":
            self.reply(200, "<p>  markup\n stays </p>", content_type=None)
        elif url.path == "/missing":
            self.reply(404, "<h1>Gone</h1>")
        elif url.path == "/redirect":
            self.reply(302, "", headers=[("Location", query["to"])])
        elif url.path == "/huge":
            self.reply(200, b"a" * (11 * 1024 * 1024), content_type="text/plain")
        elif url.path == "/search":
            self.reply(200, results_page(query.get("q", ""), url.query))
        elif url.path == "/plain-links":
            self.reply(200, '<nav><a href="/settings">Settings</a><a href="mailto:x">Mail</a>'
                            '<abbr>x</abbr><a href=\'https://one.example.com/\'>One</a>'
                            '<a href= "https://no.example.com/">No</a></nav>')
        elif url.path.startswith("/status/"):
            self.reply(int(url.path.split("/")[2]), "status")
        else:
            self.reply(404, "unknown route")


run(Server)
