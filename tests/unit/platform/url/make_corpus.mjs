// File: make_corpus.mjs
// Writes corpus.jsonl: one {"input","base"} object per line, the hard cases
// for the URL parser. Run `node make_corpus.mjs > corpus.jsonl` after edits.
//
// Left out on purpose: names whose only trouble is the bidi rule of UTS #46
// (e.g. "a\u0661.com", "\u0661\u0662\u0663.com", "1\u05d0\u05d1.com"). Node's
// URL skips part of that rule and accepts them, while ICU applies it as the
// URL standard asks and refuses them; no answer from us could match both.
// Also left out: non-special URLs whose last ".." climbs above the root
// ("foo:/..", "foo://h/..", "c:/../.."). The standard keeps one empty segment
// ("foo:/"); Node's URL drops it ("foo:"). url_test.cc pins the standard's answer.
const knownDifferent = new Set(['foo:/..', 'c:/../..']);

const cases = [];
const add = (input, base = null) => cases.push({ input, base });
const addAll = (inputs, base = null) => inputs.forEach((i) => add(i, base));

// Schemes: capitals, digits and signs, bad first characters, no colon.
addAll([
  'HTTPS://App.Example/', 'HtTp://EXAMPLE.COM/Path', 'FILE:///C:/x', 'Ws://a/', 'WSS://A:443/',
  'FTP://a:21/', 'ftp://a:22/', 'git+ssh://host/repo', 'a1+-.:x', '1a:x', '+a:x', 'ab cd:x',
  'http:', 'https:', 'http:/', 'http://', 'http:///', 'http:a', 'http:/a', 'http:\\\\a\\b',
  'foo:', 'foo:/', 'foo://', 'foo:///', 'foo:////', 'foo://@/', 'http://@/', 'http://:@a/',
  'noscheme', '', ' ', ':', '::', '//a', 'x:y:z', 'ÄB:c', 'a\u00e9:x', 'data:', 'about:blank',
  'ws:a', 'wss:', 'file:', 'file:/', 'file://', 'blob:', 'blob:https://a.com/uuid',
  'blob:HTTPS://A.com:8080/u', 'blob:ftp://a/', 'blob:file:///x', 'blob:blob:https://a/',
  'blob:about:blank', 'blob:not a url',
]);

// Leading and trailing C0 controls and blanks; tab, LF and CR anywhere.
addAll([
  '  https://a.com/  ', '\u0000\u001fhttps://a.com/\u0001', '\t\nhttps://a.com/\r\n',
  '\u000b\u000chttp://a.com', 'ht\ttp://a.com', 'https://a\n.c\rom/p\ta?q\nr#f\tg',
  'http://a.com/\u0000p', 'http://a.com/\u007f', '\u00a0https://a.com/', 'https://a.com/\u00a0',
  'https://a.com/\u3000', ' \t mailto:x \t ', 'java\nscript:alert(1)', '\u001f\u001e',
  'http://a.com/ b ', 'http://a .com/', 'http://a\u0000b.com/', 'http://a.com?\u0000#\u0000',
  '\u2028http://a/', 'http://a/\u2029', 'http://a/\ufeff',
]);

// Backslashes in special and non-special URLs.
addAll([
  'http:\\\\a.com\\x\\y', 'https:/\\a.com/', 'http://a.com\\@b.com/', '\\\\server\\share',
  'foo:\\\\a\\b', 'foo://a\\b/c', 'file:\\\\host\\share\\f', 'file:\\C:\\x', 'http://a/b\\..\\c',
  'http://a/b\\.\\c', 'ws:\\\\x\\', 'http://a/?\\', 'http://a/#\\',
]);
addAll(['\\x', '\\\\x\\y', '\\', '/\\x', 'x\\y'], 'http://a.com/b/c');
addAll(['\\x', '\\\\x\\y', '/\\x'], 'foo://a/b/c');

// Hosts: capitals, international names, punycode, forbidden code points.
const hosts = [
  'App.Example', 'EXAMPLE.COM', 'www.Example.com.', 'a..b', '.a', 'a.', '..', 'ex%41mple.com',
  '%65x.com', 'ex%2561.com', '%zz.com', 'a%2Eb', '%2e', 'mañana.com', 'MAÑANA.com',
  'faß.de', 'FASS.de', 'straße.de', 'Bücher.example', 'xn--bcher-kva.example',
  'XN--BCHER-KVA.example', 'xn--ls8h.la', '💩.la', '😀.example', '☃.net', 'i❤.ws',
  'مثال.ایران', 'ایران.ir', 'کورلان.ایران', 'سلام۱.com', 'پارسی.ir', 'a.ایران', '例子.测试',
  'пример.рф', 'ΕΛΛΗΝΙΚΆ.gr', 'ＡＢＣ.com', 'Ⓐ.com', 'a。b｡c．d', 'Ⅷ.com', 'a§.com',
  '≠.com', 'a\u00adb.com', '\u00ad.com', '\u00ad', 'a\u200db.com', 'a\u200cb.com',
  'ن\u200cا.com', '\u0301a.com', 'ab\u0301.com', 'xn--a.com', 'xn--.com', 'xn--',
  'xn--zca.de', 'xn--fa-hia.de', 'a-.com', '-a.com', 'ab--c.com', 'a_b.com', 'a$b.com',
  'a!b.com', 'a*b', "a'b", 'a"b', 'a`b', 'a{b}', 'a~b', 'a=b', 'a,b', 'a;b', 'a&b', 'a+b',
  'a b', 'a<b', 'a>b', 'a^b', 'a|b', 'a%b', 'a[b', 'a]b', '[a]', 'a\u007fb', 'a\u0001b',
  'a%00b', 'a%20b', 'a%7Fb', '\ufffd.com', 'a%C3%B1.com', 'a%C3.com', 'a%FF.com', '\ufdfa.com',
  '\u2024.com', '\uff1a.com', 'a\uff0fb', 'x'.repeat(70) + '.com', 'localhost', 'LocalHost',
  'a.b.c.d.e.f.g', 'xn--l8j.com',
];
for (const h of hosts) {
  add(`http://${h}/`);
  add(`https://${h}:8080/p`);
}
for (const h of ['mañana.com', 'a%20b', 'a<b', 'A.B', 'a%b', '%41', '💩', 'a|b', 'a^b', '[::1]']) {
  add(`foo://${h}/`);
  add(`sc://${h}`);
}

// IPv4: decimal, hex, octal, short forms, overflow, "ends in a number".
const ipv4 = [
  '1.2.3.4', '1.2.3.4.', '1.2.3.4..', '0x7f.1', '0x7F.0.0.1', '0177.0.0.1', '0177.1',
  '127.1', '127.0.1', '2130706433', '0x7f000001', '017700000001', '0x', '0X', '0x.0x.0', '0',
  '00', '08', '09.1', '0x0g', '4294967295', '4294967296', '0xffffffff', '0x100000000',
  '256.0.0.1', '1.256.0.1', '1.2.256', '1.2.65536', '1.16777216', '1.2.3.256', '1.2.3.4.5',
  '1.2.3.4.5.', '1..2', '.1.2', '1.2.3.', '999999999999999999999', '1.2.3.09', 'a.1', 'a.0x',
  'a.0x1', 'a.09', '1.a', 'x.1.2', '1.2.x', 'foo.0', 'foo.08', '0..0x300', '%31%32%37.1',
  '１２７.０.０.１', '0x7f.\uff10.0.1', '1.2.3.4%2e', '10.0.0.1%00', '1.0x', '0xx1',
];
for (const h of ipv4) add(`http://${h}/`);
for (const h of ['1.2.3.4', '0x7f.1', '127.1', '999.1']) add(`foo://${h}/`);

// IPv6: compression, IPv4 tails, bad forms.
const ipv6 = [
  '::', '::1', '1::', '0:0:0:0:0:0:0:0', '0:0:0:0:0:0:0:1', '1:0:0:0:0:0:0:0',
  '1:2:3:4:5:6:7:8', '1:0:0:2:0:0:0:3', '1:0:0:2:0:0:3:0', '0:0:1:0:0:1:0:0', '1:0::',
  'ABCD:EF01::', '2001:DB8::1', '2001:0db8:0000:0000:0000:ff00:0042:8329', '::ffff:1.2.3.4',
  '::1.2.3.4', '1:2:3:4:5:6:1.2.3.4', '1:2:3:4:5:6:7:1.2.3.4', '::1.2.3', '::1.2.3.4.5',
  '::01.2.3.4', '::256.0.0.1', '::1.2.3.', '::.1.2.3', '1:2:3:4:5:6:7:8:9', '1:2:3:4:5:6:7',
  ':1', '1:', '1::2::3', ':::', '::g', '12345::', '1:::2', '::%31', '', ' ::1', '::1 ',
  'fe80::1%25eth0', 'v1.x', '0::0:0', '1:2:3:4::5:6:7', '1:2:3:4:5::6:7:8', '::0:0:0:1',
];
for (const h of ipv6) add(`http://[${h}]/`);
for (const h of ['::1', '1:2::3', 'zz', '::1.2.3.4']) {
  add(`foo://[${h}]/`);
  add(`http://[${h}]:8080/`);
}
addAll(['http://[::1', 'http://::1]/', 'http://[::1]x/', 'http://[::1]]/', 'http://[[::1]]/',
  'http://a[::1]/', 'http://[::1]:/', 'http://[::1]:65536/']);

// Ports: default, explicit, empty, leading zeros, out of range, bad.
const ports = ['', '0', '80', '080', '00000000000000080', '443', '8080', '65535', '65536',
  '99999999999', '-1', '+1', '1a', ' 1', '1 ', '8\t0', '０', ':', '%38%30'];
for (const p of ports) {
  add(`http://a.com:${p}/`);
  add(`https://a.com:${p}/`);
}
for (const scheme of ['ws', 'wss', 'ftp', 'foo', 'file']) {
  add(`${scheme}://a.com:80/`);
  add(`${scheme}://a.com:443/`);
  add(`${scheme}://a.com:21/`);
}
addAll(['http://a.com:80', 'http://a.com:80?q', 'http://a.com:80#f', 'http://a.com:8\\x',
  'foo://a.com:8\\x', 'http://:80/', 'foo://:80/', 'http://a.com:80:80/']);

// User information with special characters.
addAll([
  'http://user:pass@a.com/', 'http://user@a.com/', 'http://:pass@a.com/', 'http://user:@a.com/',
  'http://u:p:q@a.com/', 'http://u@v@a.com/', 'http://u:p@v:w@a.com/', 'http://@a.com/',
  'http://@@a.com/', 'http://a b:c d@a.com/', 'http://ü:ñ@a.com/', 'http://%41:%42@a.com/',
  'http://u%:p%zz@a.com/', 'http://u;=:p[]^|@a.com/', "http://u!$&'()*+,:p@a.com/",
  'http://u/v@a.com/', 'http://u?v@a.com/', 'http://u#v@a.com/', 'http://u\\v@a.com/',
  'foo://u\\v@a.com/', 'http://u:p@/', 'http://u:p@:80/', 'http://u@[::1]/', 'foo://u:p@h/',
  'foo://u@/', 'http://\u0000@a.com/', 'http://u\u007f:p\u0001@a.com/', 'http://😀:😀@a.com/',
  'file://u:p@host/x', 'http://u:p@a.com:8080/', 'https://u:p@a.com:443/',
]);

// Percent escapes in every component.
addAll([
  'http://a.com/%41%zz%', 'http://a.com/%2F%2f', 'http://a.com/%', 'http://a.com/%%25',
  'http://a.com/?%41%zz%', 'http://a.com/#%41%zz%', 'foo:%41%zz%', 'foo://a/%41%zz',
  'http://a.com/%C3%A9é', 'http://a.com/?é=é#é', 'foo://a/?é#é', 'http://a.com/%00',
  'http://a.com/%e2%82%ac', 'http://a.com/\u20ac?\u20ac#\u20ac', 'mailto:%E9é',
]);

// Code points that some components encode and others keep.
const specials = ' "#<>`{}|^\'[]@:;=?/\\%~!$&()*+,';
for (const ch of specials) {
  add(`http://a.com/p${ch}q`);
  add(`http://a.com/?q${ch}r`);
  add(`foo://a/?q${ch}r`);
  add(`http://a.com/#f${ch}g`);
}
for (const ch of ' "<>`{}|^\'@;=\\%') add(`foo:x${ch}y`);

// Paths: dot segments in every spelling, empty segments.
addAll([
  'http://a.com/a/../b', 'http://a.com/a/./b', 'http://a.com/..', 'http://a.com/../../..',
  'http://a.com/a/..', 'http://a.com/a/.', 'http://a.com/a/%2e%2E/b', 'http://a.com/a/%2e/b',
  'http://a.com/a/.%2e/b', 'http://a.com/a/%2E./b', 'http://a.com/a/%2e%2e', 'http://a.com/%2e',
  'http://a.com/a/...', 'http://a.com/a/.../b', 'http://a.com/a/.b/..c/', 'http://a.com//a//b//',
  'http://a.com/a/..?q', 'http://a.com/a/.#f', 'http://a.com/a/%2e%2e?q', 'http://a.com/./../x',
  'foo://a/b/../c', 'foo://a/b/%2e%2e/c', 'foo:/a/../b', 'foo:/..//x', 'foo:/.//x', 'foo:/./x',
  'foo:/a/b/./../..', 'foo:////x', 'nonspecial:/.//p', 'web+demo:/.//not-a-host/', 'foo:/a/..//b',
  'foo:/', 'foo:/..', 'http://a.com/%2e%2e%2f', 'http://a.com/\u002e\u002e/x',
]);

// Opaque paths.
addAll([
  'mailto:x', 'mailto:User@Example.COM?subject=Hi There#frag', 'javascript:alert(1)',
  'javascript:a b', 'javascript:a  b  ', 'javascript:/x/../y', 'data:text/plain,hi there',
  'data:text/html,<p>"x"</p>', 'data:,a?b#c', 'urn:isbn:096139210x', 'tel:+1-555',
  'sms:+15?body=a b', 'news:comp.lang', 'mailto:\u00e9', 'mailto:a%zz', 'a:\u0001\u007f',
  'mailto:a#', 'mailto:a?', 'mailto:?#', 'x:/', 'x:?q', 'x:#f',
]);
addAll(['#f', '', '?q', 'x', '/x', '#'], 'mailto:x');
addAll(['#frag', 'x'], 'javascript:void(0)?q');
addAll(['#f'], 'data:text/plain,a#old');

// Relative inputs against bases.
const relatives = [
  '', '#', '?', '#f', '?q', '?q#f', 'g', './g', 'g/', '/g', '//g', '///g', '//g/x', 'g?y',
  'g#s', 'g?y#s', ';x', 'g;x', '.', './', '..', '../', '../g', '../..', '../../', '../../g',
  '../../../g', '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', './g/.', 'g/./h',
  'g/../h', 'g;x=1/./y', 'g;x=1/../y', '%2e%2e/g', '%2E/g', 'http:g', 'http:', 'http:/g',
  'https:g', 'foo:g', 'file:g', ' g ', '\tg\n', '/', '//', '///', 'a:b', '1:b', '::',
  'C:/x', 'C|/x', '/C:/x', '//C:/x', '?é', 'é', '😀',
];
for (const r of relatives) {
  add(r, 'http://a/b/c/d;p?q#frag');
}
for (const r of ['g', '../g', '//g', '?q', '#f', '', '..', '/g', 'http:g', 'C|', 'x:y']) {
  add(r, 'foo://h/b/c');
  add(r, 'foo:/b/c');
  add(r, 'https://u:p@h.com:8443/b/c?x#y');
  add(r, 'ws://h/b');
}
add('http://x/', 'not a url');
add('x', 'also bad');
add('http://a/', 'http://[::1');
add('/p', 'HTTP://BASE.example:80/q');

// file: URLs, hosts and Windows drive letters.
addAll([
  'file:///', 'file:///a/b', 'file://host/a', 'file://localhost/a', 'file://LOCALHOST/a',
  'file://localhost', 'file://host', 'file:///C:/a', 'file:///C|/a', 'file://C:/a', 'file://C|/a',
  'file:C:/a', 'file:C|/a', 'file:/C|/a', 'file:///c:/a/../..', 'file:///C:/../..', 'file:///C:/..',
  'file://host/C|/foo', 'file:///a/../..', 'file:///C:', 'file:///C|', 'file:c:', 'file:///C:x',
  'file:///CC:/x', 'file:///1:/x', 'file://[::1]/x', 'file://1.2.3.4/x', 'file://0x7f.1/x',
  'file://xn--bcher-kva/x', 'file://Bücher/x', 'file://a b/x', 'file://a%20b/x', 'file://h:80/x',
  'file:?q', 'file:#f', 'file://h?q', 'file://h#f', 'file:/a/%2e%2e/b', 'file:..',
  'file:///a/b?q#f', 'file://localhost//a//b', 'file:////x', 'file://///x', 'file:\\\\\\C:\\x',
  'file:///%43%3A/x', 'file:///C%3A/x',
]);
for (const r of ['C:/x', 'C|/x', 'x', '..', '../..', '/x', '//h/x', '///x', '?q', '#f', '',
  'file:x', 'file:/x', 'file:C:/x', '/C:/y', 'd:', 'D|', '\\x', '\\\\h\\x', 'c:/../..']) {
  add(r, 'file:///C:/a/b');
  add(r, 'file://host/a/b?q');
}
addAll(['x', '..', '/', 'C|'], 'file:///');
addAll(['x', 'C:x'], 'file:');

// Long and repeated pieces.
addAll([
  'http://a.com/' + 'a/'.repeat(200), 'http://a.com/' + '../'.repeat(50) + 'x',
  'http://a.com/?' + 'q'.repeat(500), 'http://' + 'a.'.repeat(100) + 'com/',
  'http://' + 'ab'.repeat(200) + '.com/', 'foo:' + 'x'.repeat(300),
]);

const lines = new Set(cases.filter((c) => !knownDifferent.has(c.input)).map((c) => JSON.stringify(c)));
for (const line of lines) process.stdout.write(line + '\n');
