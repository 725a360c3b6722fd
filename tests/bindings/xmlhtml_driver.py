#!/usr/bin/env python3
"""Runs xmlhtml.qasm over a table of stylesheets and checks that the result
of an html stylesheet is written by save, saveToPipe and saveToString as
xsltproc writes it (HTML proper), that of an xml stylesheet with the XHTML
1.0 doctype in libxml2's XHTML form as xsltproc writes it too, the XML
declaration as xsltproc writes it (the encoding as the stylesheet spells it,
standalone), and that the
results of other xml and text stylesheets are written as before (ctest
XmlExample.XsltHtmlOutput).

Usage: xmlhtml_driver.py QBXASM QBXRUN SOURCE WORK
"""
import os
import re
import subprocess
import sys

BOUND = 120  # seconds; only stops a hung run

XSL = '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
SOURCE_DOC = '<r><t>caf\u00e9 &amp; \u20ac &lt;b&gt;</t><v>x &lt; y &amp;&amp; y &gt; "z"</v></r>'


def sheet(output, body, imports=""):
    return XSL + imports + output + '<xsl:template match="/">' + body + "</xsl:template></xsl:stylesheet>"


PAGE = ('<html><head><title>T</title><script>if (a &lt; b &amp;&amp; c) { x("&lt;/p&gt;"); }</script>'
        '<style>p &gt; a { color: red }</style></head>'
        '<body><h1><xsl:value-of select="r/t"/></h1><p>one<br/>two</p><hr/>'
        '<form action="a b.cgi"><input type="checkbox" name="c" checked="checked"/>'
        '<select><option selected="selected">1</option></select>'
        '<img src="i.png" alt="{r/v}"/></form><table><tr><td>1</td></tr></table></body></html>')

XPAGE = ('<html xmlns="http://www.w3.org/1999/xhtml" lang="en"><head><title>T</title>'
         '<script>if (a &lt; b) { x(); }</script><script>y = 1;</script></head>'
         '<body><h1><xsl:value-of select="r/t"/></h1><p>one<br/>two</p><hr/><a id="x"/><p/>'
         '<img src="i.png" alt="{r/v}"/><!-- c --><table><tr><td/></tr></table></body></html>')

# name: (stylesheet, files beside it, expected text for the rows that are not
# compared with xsltproc)
ROWS = {
    # void elements, boolean attributes, text and attribute escaping; the issue's own case.
    "void and boolean": (sheet('<xsl:output method="html"/>',
                               '<p><br/><input checked="checked" disabled="disabled"/><img src="a.png"/>'
                               '<hr/><meta name="m" content="c"/><a href="x y.html" title="&quot;&amp;&lt;">'
                               '<xsl:value-of select="r/v"/></a></p>'), {}, None),
    # Text the stylesheet writes unescaped stays so; a no-break space without an encoding.
    "unescaped text": (sheet('<xsl:output method="html"/>',
                             '<p>a&#160;b <xsl:value-of disable-output-escaping="yes" select="\'&lt;i&gt;&amp;c\'"/>'
                             '</p>'), {}, None),
    # script and style content raw; a page gets its meta charset; indentation (the html default).
    "page indented by default": (sheet('<xsl:output method="html"/>', PAGE), {}, None),
    "page indent=no": (sheet('<xsl:output method="html" indent="no"/>', PAGE), {}, None),
    # An encoding: characters outside it as references, the meta names it.
    "ISO-8859-1": (sheet('<xsl:output method="html" encoding="ISO-8859-1"/>', PAGE), {}, None),
    "ISO-8859-1 no head": (sheet('<xsl:output method="html" encoding="ISO-8859-1"/>',
                                 '<p><xsl:value-of select="r/t"/></p>'), {}, None),
    "doctype public and system": (sheet('<xsl:output method="html" doctype-public="-//W3C//DTD HTML 4.01//EN" '
                                        'doctype-system="http://www.w3.org/TR/html4/strict.dtd"/>', PAGE), {}, None),
    "doctype system": (sheet('<xsl:output method="html" doctype-system="about:legacy-compat"/>',
                             '<html><body><br/></body></html>'), {}, None),
    # No method and an html root: XSLT's default is html.
    "implicit html": (sheet("", '<html><body><p>a<br/></p></body></html>'), {}, None),
    # xsl:output in an imported stylesheet.
    "imported html output": (sheet("", '<div><br/></div>', '<xsl:import href="out.xsl"/>'),
                             {"out.xsl": sheet('<xsl:output method="html"/>', '<unused/>')}, None),
    # An empty result, or its document type alone: nothing written.
    "empty": (sheet('<xsl:output method="html"/>', ''), {}, None),
    "empty with doctype": (sheet('<xsl:output method="html" doctype-system="about:legacy-compat"/>', ''), {}, None),
    # method xml with the XHTML 1.0 doctype: libxml2's XHTML form, as xsltproc writes it (an empty
    # element with its end tag, "<br />", script content raw or in CDATA, the meta charset).
    "xhtml strict": (sheet('<xsl:output method="xml" doctype-public="-//W3C//DTD XHTML 1.0 Strict//EN" '
                           'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"/>',
                           XPAGE), {}, None),
    "xhtml transitional indented": (sheet('<xsl:output method="xml" indent="yes" '
                                          'doctype-public="-//W3C//DTD XHTML 1.0 Transitional//EN" '
                                          'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd"/>',
                                          '<xsl:comment>top</xsl:comment>' + XPAGE), {}, None),
    "xhtml ISO-8859-1 without declaration": (sheet('<xsl:output method="xml" encoding="ISO-8859-1" '
                                                   'omit-xml-declaration="yes" '
                                                   'doctype-public="-//W3C//DTD XHTML 1.0 Strict//EN" '
                                                   'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"/>',
                                                   XPAGE), {}, None),
    # indent="no" (DocBook's XHTML stylesheets): no line end after the document type nor at the end.
    "xhtml indent=no": (sheet('<xsl:output method="xml" encoding="UTF-8" indent="no" '
                              'doctype-public="-//W3C//DTD XHTML 1.0 Transitional//EN" '
                              'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd"/>',
                              '<xsl:element name="html" namespace="http://www.w3.org/1999/xhtml"><head><title>t</title>'
                              '</head><body><a id="x"/><br/><p/></body></xsl:element>'), {}, None),
    # Another doctype keeps the XML form.
    "xml with a doctype": (sheet('<xsl:output method="xml" doctype-system="r.dtd"/>', '<p><a id="x"/><br/></p>'), {},
                           '<?xml version="1.0"?><!DOCTYPE p SYSTEM "r.dtd"><p><a id="x"/><br/></p>'),
    # The declaration names the encoding as the stylesheet spells it and keeps standalone, as xsltproc
    # writes it, in the XML and in the XHTML form.
    "xml utf-8 standalone": (sheet('<xsl:output method="xml" encoding="utf-8" standalone="yes"/>',
                                   '<p><br/>\u00e9</p>'), {},
                             '<?xml version="1.0" encoding="utf-8" standalone="yes"?><p><br/>\u00e9</p>'),
    "xml iso-8859-1 standalone no": (sheet('<xsl:output method="xml" encoding="iso-8859-1" standalone="no"/>',
                                           '<p><br/>\u00e9 \u20ac</p>'), {},
                                     '<?xml version="1.0" encoding="iso-8859-1" standalone="no"?>'
                                     '<p><br/>\u00e9 &#8364;</p>'),
    "xhtml utf-8 standalone": (sheet('<xsl:output method="xml" encoding="utf-8" standalone="yes" '
                                     'doctype-public="-//W3C//DTD XHTML 1.0 Strict//EN" '
                                     'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"/>',
                                     XPAGE), {}, None),
    # xml and text stylesheets: written by the XML writer as before.
    "xml": (sheet('<xsl:output method="xml"/>', '<p><br/><input checked="checked"/>\u00e9</p>'), {},
            '<?xml version="1.0"?><p><br/><input checked="checked"/>\u00e9</p>'),
    "text": (sheet('<xsl:output method="text"/>', 'a &lt; b'), {}, '<?xml version="1.0"?>a &lt; b'),
}

failures = []


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


if len(sys.argv) != 5:
    sys.exit(__doc__)
QBXASM, QBXRUN, SOURCE, WORK = (os.path.abspath(a) for a in sys.argv[1:])
os.makedirs(WORK, exist_ok=True)
module = os.path.join(WORK, "xmlhtml.42m")
subprocess.run([QBXASM, "-o", module, SOURCE], check=True)
write(os.path.join(WORK, "in.xml"), SOURCE_DOC)
environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", XH_XSL="s.xsl", XH_DOC="in.xml", XH_OUT="out.html",
                   XH_PIPE="cat > pipe.html")
environment.pop("QBXLDPATH", None)

for name, (stylesheet, extra, expected) in ROWS.items():
    for f in ("out.html", "pipe.html", "ref.html"):
        if os.path.exists(os.path.join(WORK, f)):
            os.remove(os.path.join(WORK, f))
    write(os.path.join(WORK, "s.xsl"), stylesheet)
    for f, text in extra.items():
        write(os.path.join(WORK, f), text)
    if expected is None:
        subprocess.run(["xsltproc", "-o", "ref.html", "s.xsl", "in.xml"], cwd=WORK, check=True, timeout=BOUND)
        # xsltproc makes no file for an empty result.
        reference = os.path.join(WORK, "ref.html")
        wanted = read(reference) if os.path.exists(reference) else b""
    else:
        wanted = expected.encode("latin-1" if 'encoding="iso-8859-1"' in expected else "utf-8")
        # The XML form's declaration is xsltproc's, byte for byte.
        if expected.startswith("<?xml") and 'method="text"' not in stylesheet:
            subprocess.run(["xsltproc", "-o", "ref.html", "s.xsl", "in.xml"], cwd=WORK, check=True, timeout=BOUND)
            declaration = read(os.path.join(WORK, "ref.html")).split(b"\n", 1)[0]
            if not wanted.startswith(declaration):
                failures.append("%s: declaration %r, xsltproc's %r" % (name, wanted.split(b">", 1)[0], declaration))
    proc = subprocess.run([QBXRUN, module], cwd=WORK, env=environment, capture_output=True, timeout=BOUND)
    out = proc.stdout.decode("utf-8", errors="replace")
    head = [" ".join(l.split()) for l in out.split("\n", 3)[:3]]
    if proc.returncode != 0 or head != ["transform 0", "save 0", "pipe 0"]:
        failures.append("%s: exit %d, %r\n%s" % (name, proc.returncode, head, proc.stderr.decode(errors="replace")))
        continue
    for f in ("out.html", "pipe.html"):
        got = read(os.path.join(WORK, f))
        if got != wanted:
            failures.append("%s: %s\n got: %r\nwant: %r" % (name, f, got, wanted))
    # saveToString: the same text in the locale's set (UTF-8), which holds the
    # characters the file's set writes as references; then DISPLAY's line feed.
    if re.search(r'encoding="ISO-8859-1"', stylesheet, re.IGNORECASE):
        want_text = re.sub(r"&#(\d+);", lambda m: chr(int(m.group(1))) if int(m.group(1)) > 255 else m.group(0),
                           wanted.decode("latin-1"))
    else:
        want_text = wanted.decode("utf-8")
    # The XML form's declaration there names the set the text is in.
    want_text = want_text.replace('<?xml version="1.0" encoding="iso-8859-1"', '<?xml version="1.0" encoding="UTF-8"')
    want_text += "\n"
    text = out.split("\n", 3)[3] if out.count("\n") >= 3 else ""
    if text != want_text:
        failures.append("%s: saveToString\n got: %r\nwant: %r" % (name, text, want_text))

# A document loaded into the result object in place of an XHTML result is
# written by the writer's own rules, as after any other stylesheet: the XML
# form, no meta element added (before, the XHTML form stayed with the object).
XDOC = ('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
        '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"><html xmlns="http://www.w3.org/1999/xhtml">'
        '<head><title>x</title></head><body><p/><br/></body></html>')
write(os.path.join(WORK, "loaded.xml"), XDOC)
reloaded = {}
for name in ("xhtml strict", "xml"):
    write(os.path.join(WORK, "s.xsl"), ROWS[name][0])
    proc = subprocess.run([QBXRUN, module], cwd=WORK, env=dict(environment, XH_RELOAD="1", XH_DOC2="loaded.xml"),
                          capture_output=True, timeout=BOUND)
    files = tuple(read(os.path.join(WORK, f)) for f in ("out.html", "pipe.html"))
    reloaded[name] = (proc.returncode, files, proc.stdout.split(b"\n", 3)[3:])
    if proc.returncode != 0 or b"<p/><br/>" not in files[0] or b"<meta" in files[0]:
        failures.append("loaded after %s: exit %d, %r" % (name, proc.returncode, files[0]))
if reloaded["xhtml strict"] != reloaded["xml"]:
    failures.append("loaded after xhtml strict: %r\nafter xml: %r" % (reloaded["xhtml strict"], reloaded["xml"]))

if failures:
    sys.exit("\n".join(failures))
print("%d stylesheets written as expected" % len(ROWS))
