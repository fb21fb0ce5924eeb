#!/usr/bin/env python3
# Writes fixture.fods, the source of the LibreOffice fixtures (see README).
rows = 300
out = []
out.append('''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
 <number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-integer-digits="1"/></number:number-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
 <style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Data">
<table:table-row><table:table-cell office:value-type="string"><text:p>Time</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Value</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Label</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Twice</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Note</text:p></table:table-cell></table:table-row>''')
for i in range(rows):
    minute = i * 10
    h, m = divmod(minute, 60)
    d, h = divmod(h, 24)
    date = "2010-05-%02dT%02d:%02d:00" % (1 + d, h, m)
    value = i * 0.25 - 20
    label = "Label number %04d of the fixture, long enough for CONTINUE" % i
    r = i + 2
    out.append('<table:table-row>'
               '<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="%s"><text:p>x</text:p></table:table-cell>'
               '<table:table-cell table:style-name="ce2" office:value-type="float" office:value="%s"><text:p>x</text:p></table:table-cell>'
               '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
               '<table:table-cell table:formula="of:=[.B%d]*2" office:value-type="float" office:value="%s"><text:p>x</text:p></table:table-cell>'
               '<table:table-cell table:formula="of:=&quot;T&quot;&amp;[.C%d]" office:value-type="string" office:string-value="T%s"><text:p>T%s</text:p></table:table-cell>'
               '</table:table-row>' % (date, repr(value), label, r, repr(value * 2), r, label, label))
out.append('''</table:table>
<table:table table:name="Second">
<table:table-row><table:table-cell office:value-type="float" office:value="99"><text:p>99</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>''')
open("fixture.fods", "w").write("\n".join(out))
