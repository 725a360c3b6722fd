#!/usr/bin/env python3
"""Writes the hostile XML fixtures of bench/xml/hostile.sh into a folder.

errors.xml     2,000,000 references to an undeclared entity (each a parse error)
doubling.xsl   a stylesheet whose variables double a node set 40 times
xslt-sig.xml   an enveloping signature keyed by its own KeyValue whose Reference names
                the doubling stylesheet as an XSLT transform (no valid signature value)
attrs.xml      one element with 100,000 attributes
Usage: hostile_fixtures.py FOLDER [REFERENCES] [ATTRIBUTES] [DOUBLINGS]
"""
import base64
import os
import sys

XSL_NS = 'http://www.w3.org/1999/XSL/Transform'
DSIG_NS = 'http://www.w3.org/2000/09/xmldsig#'


def doubling_stylesheet(times):
    out = ['<xsl:stylesheet version="1.0" xmlns:xsl="%s">' % XSL_NS,
           '<xsl:variable name="v0"><n/></xsl:variable>']
    for i in range(1, times + 1):
        out.append('<xsl:variable name="v%d"><xsl:copy-of select="$v%d"/><xsl:copy-of select="$v%d"/>'
                   '</xsl:variable>' % (i, i - 1, i - 1))
    out.append('<xsl:template match="/"><r><xsl:copy-of select="$v%d"/></r></xsl:template>'
               '</xsl:stylesheet>' % times)
    return ''.join(out)


# Any 2048-bit odd number stands for the attacker's own public key.
MODULUS = base64.b64encode(bytes([0xC1]) + bytes(range(1, 255)) + bytes([0x35])).decode()


def nested_parameter_entities(levels=4, root="<r/>"):
    """A document type whose parameter entities nest `levels` deep, each holding ten
    references to the one below written "&#37;", the last referenced in the internal
    subset: 428 bytes for four levels, which libxml2 alone expands for ever."""
    text = '<!DOCTYPE r [<!ENTITY % p0 "">'
    for i in range(1, levels + 1):
        text += '<!ENTITY %% p%d "%s">' % (i, "&#37;p%d;" % (i - 1) * 10)
    return text + "%%p%d;]>" % levels + root


def xslt_signature(stylesheet):
    return ('<Signature xmlns="%s"><SignedInfo>'
            '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
            '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
            '<Reference URI="#obj"><Transforms>'
            '<Transform Algorithm="http://www.w3.org/TR/1999/REC-xslt-19991116">%s</Transform>'
            '</Transforms><DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>'
            '<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>'
            '<SignatureValue>AAAA</SignatureValue>'
            '<KeyInfo><KeyValue><RSAKeyValue><Modulus>%s</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>'
            '</KeyValue></KeyInfo><Object Id="obj"><a/></Object></Signature>'
            % (DSIG_NS, stylesheet, MODULUS))


def main():
    folder = sys.argv[1]
    references = int(sys.argv[2]) if len(sys.argv) > 2 else 2000000
    attributes = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    doublings = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    os.makedirs(folder, exist_ok=True)
    files = {
        'errors.xml': '<!DOCTYPE r SYSTEM "absent.dtd"><r>' + '&a;' * references + '</r>',
        'doubling.xsl': doubling_stylesheet(doublings),
        'xslt-sig.xml': xslt_signature(doubling_stylesheet(doublings)),
        'attrs.xml': '<r ' + ' '.join('a%d="1"' % i for i in range(attributes)) + '/>',
        'small.xml': '<a><b/></a>',
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
