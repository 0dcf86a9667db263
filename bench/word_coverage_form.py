#!/usr/bin/python3
"""A Word form in the shapes Word and Google Docs write: a table of contents and a
section held in block content controls, plain-text and date controls inside
sentences, controls in table cells, a table nested in a cell, numbered steps in the
Normal style, and a sidebar in an old-style (VML) text box.

  word_coverage_form.py OUT.docx
"""
import sys

from docx import Document
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

NS = nsdecls("w") + ' xmlns:v="urn:schemas-microsoft-com:vml"'


def run(text):
    return f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'


def para(inner, style=None, num=None):
    props = ""
    if style or num:
        props = "<w:pPr>"
        if style:
            props += f'<w:pStyle w:val="{style}"/>'
        if num:
            props += f'<w:numPr><w:ilvl w:val="0"/><w:numId w:val="{num}"/></w:numPr>'
        props += "</w:pPr>"
    return f"<w:p>{props}{inner}</w:p>"


def control(inner, tag, placeholder=False):
    shown = "<w:showingPlcHdr/>" if placeholder else ""
    return f'<w:sdt><w:sdtPr><w:alias w:val="{tag}"/><w:tag w:val="{tag}"/>{shown}</w:sdtPr><w:sdtContent>{inner}</w:sdtContent></w:sdt>'


def body_xml():
    toc = control(
        para(run("Contents"), "TOCHeading")
        + para(run("Applicant details") + "<w:r><w:tab/></w:r>" + run("1"))
        + para(run("Declaration") + "<w:r><w:tab/></w:r>" + run("2")),
        "Table of Contents")
    details = control(
        para(run("Applicant details"), "Heading1")
        + para(run("Full name: ") + control(run("Margarita Oyelaran"), "Name"))
        + para(run("Date of birth: ") + control(run("14 March 1987"), "Birth", False))
        + para(run("Preferred office: ") + control(run("Choose an item."), "Office", True)),
        "Details")
    inner = ("<w:tbl><w:tr><w:tc>" + para(run("reference code")) + "</w:tc><w:tc>"
             + para(run("KX-2291")) + "</w:tc></w:tr></w:tbl>")
    table = ("<w:tbl><w:tr><w:tc>" + para(run("Field")) + "</w:tc><w:tc>" + para(run("Answer"))
             + "</w:tc></w:tr><w:tr><w:tc>" + para(run("Employer")) + "</w:tc>"
             + control("<w:tc>" + para(control(run("Harbour Logistics Limited"), "Employer")) + "</w:tc>", "EmployerCell")
             + "</w:tr><w:tr><w:tc>" + para(run("Internal")) + "</w:tc><w:tc>" + inner + para("")
             + "</w:tc></w:tr></w:tbl>")
    steps = (para(run("Declaration"), "Heading1")
             + para(run("Read the conditions attached to this form"), None, 1)
             + para(run("Sign and date the declaration below"), None, 1)
             + para(run("Return the form to the registry office"), None, 1))
    box = ('<w:p><w:r><w:pict><v:shape style="width:200pt;height:60pt"><v:textbox><w:txbxContent>'
           + para(run("Office use only: stamp and initials of the receiving clerk"))
           + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>"
           + run("Signature of the applicant") + "</w:p>")
    return toc + details + table + steps + box


def numbering_xml():
    return parse_xml(
        f'<w:numbering {nsdecls("w")}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0">'
        '<w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>'
        '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')


def main(out):
    doc = Document()
    body = doc.element.body
    for child in parse_xml(f"<w:body {NS}>{body_xml()}</w:body>"):
        body.sectPr.addprevious(child)
    numbering = doc.part.numbering_part.element
    for child in list(numbering):
        numbering.remove(child)
    for child in numbering_xml():
        numbering.append(child)
    doc.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
