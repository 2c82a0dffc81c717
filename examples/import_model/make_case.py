#!/usr/bin/env python3
"""Writes a dental case for the stand-in kit: "DentalCase.xml" in UTF-16 with
a byte-order mark, and each payload stored under its file name.

usage: make_case.py CASE NAME=TEXT...
"""
import sys
import zipfile

case, payloads = sys.argv[1], [a.split("=", 1) for a in sys.argv[2:]]
xml = ('<?xml version="1.0" encoding="UTF-16"?>\n<DentalCase><File extension="sxd"/>'
       '<Encryptions><Encryption><Key>TEST</Key></Encryption></Encryptions><Payloads>')
for name, text in payloads:
    xml += ('<Payload><Mesh><FileName>%s</FileName><Filetype>stl</Filetype><MeshCryptInfo>'
            '<Encryption>AES</Encryption><Compression>none</Compression><SizeInBytes>%d'
            '</SizeInBytes></MeshCryptInfo></Mesh></Payload>' % (name, len(text)))
xml += '</Payloads></DentalCase>\n'
with zipfile.ZipFile(case, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("DentalCase.xml", xml.encode("utf-16"))
    for name, text in payloads:
        z.writestr(name, text)
