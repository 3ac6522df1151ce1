// Builds the differential corpus of the URL parser from a few lists of parts and
// prints, one JSON line per case, what the JavaScript runtime's own URL makes of it:
// {"input", "base", "href"} or {"input", "base", "failure": true}.
const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'foo', 'mailto', 'sc'];

const hosts = [
  'example.com', 'EXAMPLE.com', 'ex%41mple.com', 'a.b.c.', 'localhost', 'xn--nxasmq6b.com',
  'bücher.de', 'faß.de', 'ΣΑΣ.gr', '日本。jp', 'xn--a', 'xn--', 'xn--abc-', 'xn--a-ecp.ru',
  'XN--BCHER-KVA.de', 'xn--ls8h.la', 'ＥＸＡＭＰＬＥ．com', 'a%2eb', 'a b', 'a<b', 'a%00b', 'a^b',
  'a|b', '%', 'xn--ffff', 'a%80b', 'ex%C3%A9.com', 'ⅸ.com', 'a\u00ADb.com', '%C3%BC_.de',
  'a%zzb', '', '.', '..', '-x-.com', 'under_score.com', 'ex ample', '~tilde',
  // IPv4 and its shorthand forms
  '127.0.0.1', '127.1', '127.0.1', '0x7f.1', '0x7F000001', '017700000001', '2130706433',
  '0177.0.0.1', '1.2.3.4.', '1.2.3.4.5', '256.0.0.1', '1.256', '4294967295', '4294967296',
  '0x100000000', '1.2.3.09', '09.1', '0x', '0x.0x.0', '1..2', 'a.1', '1.a', '0.0.0.0',
  '999999999999999999999', '1.0x', '10.0.0.0x1g',
  // IPv6
  '[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[1:0:0:0:0:0:0:8]', '[1:0:0:2:0:0:0:3]',
  '[0:0:1:0:0:1:0:0]', '[::ffff:127.0.0.1]', '[::127.0.0.1]', '[1::2::3]', '[1:2:3:4:5:6:7:8:9]',
  '[::1', '[:1]', '[1:]', '[FEDC:BA98::3210]', '[1::1.2.3]', '[1::1.2.3.4.5]', '[::1.2.3.256]',
  '[::01.2.3.4]', '[g::1]', '[12345::]', '[1:2:3:4:5:6:1.2.3.4]', '[1:2:3:4:5:6:7:1.2.3.4]',
];

const tails = [
  '', '/', '/a/b/c', '/a/./b/../c', '/a/%2e/b/%2E%2e/c', '/..', '/a/..', '/a/.', '/%7Efoo',
  '/a b?c d#e f', '/ä?ö#ü', "/\"<>`{}^'?\"<>`{}'#\"<>`{}'", '/a\\b\\..\\c', '?q=1&r=2', '#frag',
  '?', '#', '/p?q#f', '/%zz%', '/a%2Fb', ':8080/x', ':80/x', ':443/x', ':21', ':0', ':65535',
  ':65536', ':8a', ':', '/a/b/../../..', '/C:/x/..', '/C|/x',
];

const userinfos = ['', 'user@', 'user:pass@', 'us er:pa@ss@', ':@', '@', 'a:b:c@', 'ü:%41@'];

const cases = [];
const add = (input, base) => cases.push({ input, base });

for (const scheme of schemes) {
  for (const host of hosts) add(`${scheme}://${host}/x`);
  for (const tail of tails) add(`${scheme}://example.com${tail}`);
  for (const userinfo of userinfos) add(`${scheme}://${userinfo}example.com:81/`);
}

// Odd white space, backslashes and slashes.
for (const input of [
  '  http://example.com/  ', '\thttp://exa\nmple.com/a\tb', 'http:\\\\example.com\\a', 'http:/example.com',
  'http:example.com', 'http:///example.com', 'https:////example.com//a//b', '\u0000http://a/\u001f',
  'HTTP://Example.COM:80/', 'file:///C:/a/../..', 'file:C|/a', 'file://localhost/etc', 'file://host/share',
  'file:/a/b', 'file:', 'file:///', 'file://LOCALHOST/x', 'file://[::1]/x', 'file:///a/%2e%2E/b',
  'foo:', 'foo:/', 'foo://', 'foo:///', 'foo:/..//x', 'foo:/.//x', 'foo://h/a/../..', 'foo:a b ',
  'mailto:someone@example.com', 'javascript:alert(1)', 'data:text/plain,hi there', 'urn:isbn:0451450523',
  'a:\\b', 'sc://ñ/x', 'sc://a%20b/', 'sc://[::1]:2/', 'sc://@/', 'sc:// /', '1http://a/', '+a:b',
  'h-t.t+p://a/', 'http://a:b@/', 'http://@/', 'http:///', 'http://', 'https://:443', 'http://a:-1/',
  'http://[', 'http://]', 'http://a]/', 'ws://x:80/', 'wss://x:443/', 'ftp://x:21/', 'http://x:0080/',
  'non-spec:/.//p', 'non-spec:/..//p', 'http://example.com/?a=b c&d=%zz#x y', '//example.com/x',
]) {
  add(input);
}

// Relative references against a few bases.
const bases = [
  'http://user:pw@example.com:8080/a/b/c?q#f', 'https://example.com', 'file:///C:/dir/file.txt',
  'file:///home/u/doc.md', 'foo://host/a/b', 'foo:/a/b', 'mailto:x@y', 'sc:opaque?q',
];
const references = [
  '', 'g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', ';x', '.', './', '..', '../', '../g',
  '../..', '../../g', '../../../../g', '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', 'g/./h',
  'g/../h', 'g;x=1/./y', '\\g', '\\\\host\\g', 'http:g', 'http:/g', 'https:g', 'file:g', 'C:/x',
  'C|\\x', '/C:/x', '//host:99', '?', '#', '%2e%2E/x', 'ü', ' g ', 'g\th', 'foo:z',
];
for (const base of bases) for (const reference of references) add(reference, base);

for (const { input, base } of cases) {
  let result;
  try {
    result = { input, base, href: new URL(input, base).href };
  } catch {
    result = { input, base, failure: true };
  }
  if (base === undefined) delete result.base;
  console.log(JSON.stringify(result));
}
