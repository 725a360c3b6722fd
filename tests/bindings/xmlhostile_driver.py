#!/usr/bin/env python3
"""Runs xmlhostile.qasm over small hostile fixtures (bench/xml/hostile_fixtures.py)
with low bounds in the profile, and checks that each is refused with its
error and the program goes on (ctest XmlExample.Hostile).

Usage: xmlhostile_driver.py QBXASM QBXRUN SOURCE WORK KEYFILE
"""
import os
import resource
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench", "xml"))
import hostile_fixtures  # noqa: E402

BOUND = 120  # seconds; only stops a hung run

failures = []


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def run(module, work, profile, cpu=None, **env):
    """The program's output lines and its exit status under the profile
    (and a CPU-time limit of cpu seconds)."""
    environment = dict(os.environ, QBXPROFILE=profile, **env)
    environment.pop("QBXLDPATH", None)
    if cpu:
        cpu = max(cpu * CPU_SCALE, 30 if CPU_SCALE > 1 else cpu)
    limit = (lambda: resource.setrlimit(resource.RLIMIT_CPU, (cpu, cpu))) if cpu else None
    proc = subprocess.run([QBXRUN, module], cwd=work, env=environment, capture_output=True, timeout=BOUND,
                          preexec_fn=limit)
    return [l.strip() for l in proc.stdout.decode(errors="replace").splitlines()], proc.returncode, proc.stderr


def expect(name, lines, rc, wanted):
    """wanted: the expected lines, each compared after collapsing spaces."""
    got = [" ".join(l.split()) for l in lines]
    if rc != 0 or got != wanted:
        failures.append("%s: exit %d, got %r, wanted %r" % (name, rc, got, wanted))


def copied_into_attributes(ratio, lines):
    """Lines of eight references to one text in an attribute value, the text
    as long as makes the copies ratio times the bytes of the whole document."""
    head, body, tail, line = "<!DOCTYPE r [<!ENTITY t '", "'>]><r>", "</r>", "<e a='&t;&t;&t;&t;&t;&t;&t;&t;'/>"
    length = int(ratio * (len(head) + len(body) + len(tail) + len(line) * lines) / (8 * lines - ratio))
    return head + "x" * length + body + line * lines + tail


if len(sys.argv) != 6:
    sys.exit(__doc__)
QBXASM, QBXRUN, SOURCE, WORK, KEY = sys.argv[1:]


def sanitized(program):
    """Whether the program is built with the address sanitizer (its CPU
    guards are then widened ten times: they stop a hang, never time a run)."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


CPU_SCALE = 10 if sanitized(QBXRUN) else 1
os.makedirs(WORK, exist_ok=True)
module = os.path.join(WORK, "xmlhostile.42m")
subprocess.run([QBXASM, "-o", module, SOURCE], check=True)

doubling = hostile_fixtures.doubling_stylesheet(20)
files = {
    "errors.xml": '<!DOCTYPE r SYSTEM "absent.dtd"><r>' + "&a;" * 150 + "</r>",
    "doubling.xsl": doubling,
    "xslt-sig.xml": hostile_fixtures.xslt_signature(doubling),
    "small-sig.xml": hostile_fixtures.xslt_signature(hostile_fixtures.doubling_stylesheet(2)),
    "attrs.xml": "<r " + " ".join('a%d="1"' % i for i in range(300)) + "/>",
    "fewer.xml": "<r " + " ".join('a%d="1"' % i for i in range(200)) + "/>",
    "small.xml": "<a><b/></a>",
    "entity.xml": '<!DOCTYPE r [<!ENTITY e "&#60;b ' + " ".join("a%d&#61;'1'" % i for i in range(300)) + '/>">]><r/>',
    "nested.xml": hostile_fixtures.nested_parameter_entities(),
    "defaulted.xml": "<!DOCTYPE r [" + "".join("<!ATTLIST e a%d CDATA 'v'>" % i for i in range(51)) + "]><r><e/></r>",
    "fewdefaults.xml": "<!DOCTYPE r [" + "".join("<!ATTLIST e a%d CDATA 'v'>" % i for i in range(50)) + "]><r><e/></r>",
    "longdefault.xml": "<!DOCTYPE r [<!ATTLIST e a CDATA '" + "x" * 1000 + "'>]><r>" + "<e/>" * 200 + "</r>",
    "scope.xml": "<r " + " ".join("xmlns:p%d='u'" % i for i in range(15)) + "><s " +
                 " ".join("xmlns:q%d='u'" % i for i in range(15)) + "/></r>",
    "group.xml": "<!DOCTYPE r [<!ATTLIST r a (" + "|".join("t%d" % i for i in range(30)) + ") #IMPLIED>]><r/>",
    "pegroup.xml": "<!DOCTYPE r [" + "".join('<!ENTITY %% g%d "%s">' % (k, "|".join("t%d_%d" % (k, i) for i in range(15)))
                                              for k in range(3)) +
                   '<!ENTITY % d "<!ATTLIST r a (&#37;g0;|&#37;g1;|&#37;g2;) #IMPLIED>">%d;]><r/>',
    "elements.xml": "<!DOCTYPE r [" + "".join("<!ATTLIST e%d a CDATA 'v'>" % i for i in range(25)) + "]><r/>",
    "rule.xml": '<!DOCTYPE r [<!ENTITY rule "' + "|" * 30 + '"><!ATTLIST r p CDATA \'^(' +
                "|".join("w%d" % i for i in range(30)) + ')$\'><!-- ' + "|" * 30 + ' -->]><r>&rule;</r>',
    "images.xml": '<!DOCTYPE t [<!ENTITY yes "<img src=\'yes.png\' alt=\'yes\' class=\'icon\'/>">]><t>' +
                  "<tr><td>&yes;</td><td>Yes</td></tr>" * 2000 + "</t>",
    "dense.xml": '<!DOCTYPE t [<!ENTITY yes "<img src=\'yes.png\' alt=\'yes\' class=\'icon\'/>">]><t>' +
                 "&yes;" * 2000 + "</t>",
    "attrcopies.xml": "<!DOCTYPE r [<!ENTITY b '" + "x" * 10000 + "'>]><r>" + "<e a='&b;'/>" * 200 + "</r>",
    "copies.xml": "<!DOCTYPE r [<!ATTLIST p a CDATA '" + "x" * 10000 + "'><!ENTITY e '" + "<p/>" * 10 + "'>]><r>" +
                  "&e;" * 7500 + "</r>",
    "perefs.xml": '<!DOCTYPE r [<!ENTITY % a "<!ATTLIST e a (' + "|".join("n%d" % i for i in range(19)) +
                  ') \'n0\'>">' + "%a;" * 2000 + "]><r/>",
    "perefs999.xml": '<!DOCTYPE r [<!ENTITY % a "<!ATTLIST e a (' + "|".join("n%d" % i for i in range(999)) +
                     ') \'n0\'>">' + "%a;" * 8000 + "]><r/>",
    "ratio63.xml": copied_into_attributes(63, 3000),
    "ratio66.xml": copied_into_attributes(66, 3000),
    "celltable.xml": "<!DOCTYPE table [<!ATTLIST td rowspan CDATA '1' colspan CDATA '1'><!ENTITY y "
                     "\"<td class='y'>yes</td>\">]><table>" + "<tr>&y;&y;&y;&y;</tr>\n" * 1000 + "</table>",
}
for name, text in files.items():
    write(os.path.join(WORK, name), text)
bounds = ('xml.xslt.maxnodes = "1000"\nxml.parser.maxattributes = "200"\nxml.parser.maxdefaultedattributes = "50"\n'
          'xml.parser.maxdefaultsmemory = "100000"\nxml.parser.maxnamespaces = "20"\nxml.parser.maxgroupnames = "20"\n'
          'xml.parser.maxdefaultedelements = "20"\nxml.parser.maxexpansionmemory = "1000000"\n')
profile = os.path.join(WORK, "bounds.profile")
write(profile, bounds)
allowing = os.path.join(WORK, "xslt-allowed.profile")
write(allowing, bounds + 'xml.signature.xslttransforms = "true"\n')

# Parse errors (the document loads in recovery): the first 100 texts and one
# that counts the others (the 150 references raise two errors each).
lines, rc, _ = run(module, WORK, profile, HX_MODE="load", HX_DOC="errors.xml")
if rc != 0 or len(lines) < 2 or lines[1].split()[0] != "101" or "Entity 'a' not defined" not in lines[1]:
    failures.append("errors: exit %d %r" % (rc, lines))

# A stylesheet doubling a node set 20 times stops at the node bound; the
# program goes on with the error of the class.
lines, rc, _ = run(module, WORK, profile, HX_MODE="xslt", HX_DOC="small.xml", HX_XSL="doubling.xsl")
if rc != 0 or len(lines) < 4 or lines[2].split() != ["transform", "-15600"] or \
        "XSLT transformation stopped: more than 1000 nodes made" not in lines[3]:
    failures.append("xslt: exit %d %r" % (rc, lines))

# A signature naming an XSLT transform is refused before any transform runs;
# with the profile's consent the (small) transform runs and the digest differs.
env = dict(HX_MODE="verify", HX_KEY=KEY)
lines, rc, _ = run(module, WORK, profile, HX_DOC="xslt-sig.xml", **env)
if rc != 0 or len(lines) < 4 or lines[2].split() != ["verify", "-1"] or lines[3].split()[0] != "-15648":
    failures.append("verify refused: exit %d %r" % (rc, lines))
lines, rc, _ = run(module, WORK, allowing, HX_DOC="small-sig.xml", **env)
if rc != 0 or len(lines) < 3 or lines[2].split() != ["verify", "0"]:
    failures.append("verify allowed: exit %d %r" % (rc, lines))

# An element past the attribute bound is refused with its text; one at the
# bound loads.
lines, rc, _ = run(module, WORK, profile, HX_MODE="load", HX_DOC="attrs.xml")
if rc != 0 or len(lines) < 2 or lines[0].split() != ["load", "-15632"] or \
        "Element with more than 200 attributes refused (xml.parser.maxattributes)" not in lines[1]:
    failures.append("attributes: exit %d %r" % (rc, lines))
lines, rc, _ = run(module, WORK, profile, HX_MODE="load", HX_DOC="fewer.xml")
expect("attributes at the bound", lines, rc, ["load 0", "0"])
# So is one declared in an entity, at its declaration.
lines, rc, _ = run(module, WORK, profile, HX_MODE="load", HX_DOC="entity.xml")
if rc != 0 or len(lines) < 2 or lines[0].split() != ["load", "-15632"] or \
        "Element with more than 200 attributes refused (xml.parser.maxattributes)" not in lines[1]:
    failures.append("entity attributes: exit %d %r" % (rc, lines))

# The StAX reader refuses the element too, in UTF-8 and in UTF-16 (which
# the tree builder's check covers for the DOM, but nothing behind the reader).
with open(os.path.join(WORK, "attrs16.xml"), "wb") as f:
    f.write(files["attrs.xml"].encode("utf-16"))
for name in ("attrs.xml", "attrs16.xml"):
    lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC=name)
    if rc != 0 or len(lines) < 3 or lines[2].split() != ["stax", "-15630"]:
        failures.append("stax %s: exit %d %r" % (name, rc, lines))
lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC="fewer.xml")
expect("stax at the bound", lines, rc, ["load 0", "0", "stax 0"])

# A file in EBCDIC with 100,000 attributes on its root is decoded before
# the bound, as a stream is: both readers refuse it at once, where reading
# the start tag first takes libxml2 seconds (a CPU limit of 10 s).
with open(os.path.join(WORK, "attrs037.xml"), "wb") as f:
    f.write(('<?xml version="1.0" encoding="IBM037"?><r ' + " ".join('a%d="1"' % i for i in range(100000)) +
             "/>").encode("cp037"))
lines, rc, _ = run(module, WORK, profile, cpu=10, HX_MODE="stax", HX_DOC="attrs037.xml")
if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split() != ["stax", "-15630"] or \
        "Element with more than 200 attributes refused (xml.parser.maxattributes)" not in lines[1]:
    failures.append("stax attrs037.xml: exit %d %r" % (rc, lines))

# Decrypted content passes the bound: the root at the bound with one
# attribute more is encrypted, and its decryption refused (the EncryptedData
# stays); a small root comes back.
lines, rc, _ = run(module, WORK, profile, HX_MODE="decrypt", HX_DOC="fewer.xml")
expect("decrypt past the bound", lines, rc, ["load 0", "0", "decrypt -15648", "xenc:EncryptedData"])
lines, rc, _ = run(module, WORK, profile, HX_MODE="decrypt", HX_DOC="small.xml")
expect("decrypt", lines, rc, ["load 0", "0", "decrypt 0", "a"])

# Parameter entities nested in 428 bytes of document type: the string and
# the file are refused with the reader's error (the parser's text for the
# tree), where libxml2 alone would expand them for ever; a document type
# whose parameter entities stay small loads.
nested = files["nested.xml"]
lines, rc, _ = run(module, WORK, profile, HX_MODE="string", HX_DOC="small.xml", HX_TEXT=nested)
if rc != 0 or len(lines) < 4 or lines[2].split() != ["string", "-15632"] or "amplify the document" not in lines[3]:
    failures.append("nested parameter entities, string: exit %d %r" % (rc, lines))
lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC="nested.xml")
if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split() != ["stax", "-15630"]:
    failures.append("nested parameter entities, file: exit %d %r" % (rc, lines))
ordinary = '<!DOCTYPE r [<!ENTITY % d "<!ENTITY e \'v\'>"><!ENTITY % n "&#37;d;"> %n;]><r>&e;</r>'
lines, rc, _ = run(module, WORK, profile, HX_MODE="string", HX_DOC="small.xml", HX_TEXT=ordinary)
expect("small parameter entities", lines, rc, ["load 0", "0", "string 0", "0"])

# The bounds on attribute defaults come from the profile: an element given
# one default more than xml.parser.maxdefaultedattributes is refused by both
# readers where the default is declared; defaults that add more than
# xml.parser.maxdefaultsmemory to the elements are refused; a document type
# at the bound loads.
lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC="defaulted.xml")
if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split() != ["stax", "-15630"] or \
        "More than 50 attribute defaults for one element refused (xml.parser.maxdefaultedattributes)" not in lines[1]:
    failures.append("defaults for one element: exit %d %r" % (rc, lines))
lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC="fewdefaults.xml")
expect("defaults at the bound", lines, rc, ["load 0", "0", "stax 0"])
lines, rc, _ = run(module, WORK, profile, HX_MODE="load", HX_DOC="longdefault.xml")
if rc != 0 or len(lines) < 2 or lines[0].split() != ["load", "-15632"] or \
        "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)" \
        not in lines[1]:
    failures.append("memory of defaults: exit %d %r" % (rc, lines))

# The bounds on what libxml2 walks in more than linear time come from the
# profile too: namespace declarations in scope, the names of an enumerated
# type (written, or brought by parameter entities), the elements given
# defaults; both readers refuse each naming its setting.
for name, text in (("scope.xml", "More than 20 namespace declarations in scope refused (xml.parser.maxnamespaces)"),
                   ("group.xml", "Declaration with more than 20 names in its groups refused (xml.parser.maxgroupnames)"),
                   ("pegroup.xml",
                    "Declaration with more than 20 names in its groups refused (xml.parser.maxgroupnames)"),
                   ("elements.xml",
                    "Attribute defaults for more than 20 elements refused (xml.parser.maxdefaultedelements)")):
    lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC=name)
    if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split() != ["stax", "-15630"] or \
            text not in lines[1]:
        failures.append("%s: exit %d %r" % (name, rc, lines))

# With entity expansion on, each reference's copy of the entity (its
# defaulted elements included) counts toward the defaults bound: 32 KB
# that would grow to 750 MB are refused; without expansion the file loads.
lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC="copies.xml")
if rc != 0 or len(lines) < 4 or lines[0].split() != ["load", "0"] or lines[2].split() != ["expand", "-15632"] or \
        "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)" \
        not in lines[3]:
    failures.append("entity copies: exit %d %r" % (rc, lines))

# A '|' in an entity's value, an attribute's default or a comment is no
# separator of a group's names: both readers read the document.
lines, rc, _ = run(module, WORK, profile, HX_MODE="stax", HX_DOC="rule.xml")
expect("bars outside groups", lines, rc, ["load 0", "0", "stax 0"])

# The copies entity expansion makes count against their own bound, which
# grows with the document: a table of 2,000 copies of an image element
# (1.8 MB of copies) loads, the same copies written one after the other
# are refused naming the setting.
lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC="images.xml")
expect("image copies in a table", lines, rc, ["load 0", "0", "expand 0", "0"])
# So does the text a reference in an attribute value copies: a text of
# 10,000 bytes in the values of 200 elements (2 MB from 12 KB) is refused.
for name in ("dense.xml", "attrcopies.xml"):
    lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC=name)
    if rc != 0 or len(lines) < 4 or lines[0].split() != ["load", "0"] or lines[2].split() != ["expand", "-15632"] or \
            "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)" not in lines[3]:
        failures.append("entity copies in %s: exit %d %r" % (name, rc, lines))

# One parameter entity holding a declaration of 19 names (999 under the
# default bounds) referenced thousands of times: the names brought count
# over the whole document, and both readers refuse it after a few
# references (each one before the refusal reports the attribute defined
# again; a CPU limit of 10 s: the 999 names referenced 8,000 times took
# 10 s before).
plain = os.path.join(WORK, "default.profile")
write(plain, "")
for name, bounded in (("perefs.xml", profile), ("perefs999.xml", plain)):
    lines, rc, _ = run(module, WORK, bounded, cpu=10, HX_MODE="stax", HX_DOC=name)
    if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split() != ["stax", "-15630"] or \
            not 0 < int(lines[1].split()[0]) < 20 or "already defined" not in lines[1]:
        failures.append("%s: exit %d %r" % (name, rc, lines))

# Comments of hyphens never closed (200 KB): libxml2 raised one error per
# hyphen, each copying the comment read so far (0.5 MB took 2 minutes of
# CPU); the read stops at its first error, which is the one reported (a CPU
# limit of 10 s only stops a run gone back to the square).
write(os.path.join(WORK, "hyphens.xml"), "<r>" + ("<!--" + "-" * 1000) * 200 + "</r>")
lines, rc, _ = run(module, WORK, plain, cpu=10, HX_MODE="staxexpand", HX_DOC="hyphens.xml")
if rc != 0 or len(lines) < 3 or lines[0].split() != ["load", "-15632"] or lines[2].split()[0] != "stax" or \
        lines[2].split()[1] == "0" or lines[1].split()[0] != "101" or "Double hyphen within comment" not in lines[1]:
    failures.append("hyphens.xml: exit %d %r" % (rc, lines))

# The expansion bound holds at its ratio of the bytes read (64 times on the
# tree): a text copied into attribute values at 63 times the bytes of the
# document loads, at 66 times is refused.
lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC="ratio63.xml")
expect("copies at 63 times the bytes", lines, rc, ["load 0", "0", "expand 0", "0"])
lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC="ratio66.xml")
if rc != 0 or len(lines) < 4 or lines[2].split() != ["expand", "-15632"] or \
        "Entity expansion amplifies the document past the bound (xml.parser.maxexpansionmemory)" not in lines[3]:
    failures.append("copies at 66 times the bytes: exit %d %r" % (rc, lines))

# A table whose cells come from an entity and take rowspan and colspan from
# the DTD: the tree refuses its defaults naming the setting; the StAX
# reader, which frees each copy once read, reads it.
lines, rc, _ = run(module, WORK, profile, HX_MODE="expand", HX_DOC="celltable.xml")
if rc != 0 or len(lines) < 4 or lines[2].split() != ["expand", "-15632"] or \
        "Attribute defaults of the document type amplify the document past the bound (xml.parser.maxdefaultsmemory)" \
        not in lines[3]:
    failures.append("defaults of a table's copies: exit %d %r" % (rc, lines))
lines, rc, _ = run(module, WORK, profile, HX_MODE="staxexpand", HX_DOC="celltable.xml")
expect("defaults of a table's copies, StAX", lines, rc, ["load 0", "0", "stax 0"])

for f in failures:
    print(f)
print("%d passed, %d failed" % (32 - len(failures), len(failures)))
sys.exit(1 if failures else 0)
