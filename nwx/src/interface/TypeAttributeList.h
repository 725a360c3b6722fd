// The type-attribute vocabulary of the web-services library: every name a 4GL
// program may put on a type for XML, REST and JSON, in the order interned.
//
// One X-macro list, no includes. RunnerInterface::CreateAttributes interns the
// names in this order; the queries of FieldTypeInterface name them through the
// TA_ enumerators built from the same list, so the order, the count (117) and
// the texts can only be changed here.
#define QBX_TYPE_ATTRIBUTES(X)                                                                              \
  /* XSD built-in types, XSDAttribute 2 .. 47 in this order */                                             \
  X(xsdanysimpletype) X(xsdanytype) X(xsdanyuri) X(xsdbase64binary) X(xsdboolean) X(xsdbyte) X(xsddate)    \
  X(xsddatetime) X(xsddecimal) X(xsddouble) X(xsdduration) X(xsdentities) X(xsdentity) X(xsdfloat)         \
  X(xsdgday) X(xsdgmonth) X(xsdgmonthday) X(xsdgyear) X(xsdgyearmonth) X(xsdhexbinary) X(xsdid)            \
  X(xsdidref) X(xsdidrefs) X(xsdint) X(xsdinteger) X(xsdlanguage) X(xsdlong) X(xsdncname) X(xsdname)       \
  X(xsdnegativeinteger) X(xsdnmtoken) X(xsdnmtokens) X(xsdnonnegativeinteger) X(xsdnonpositiveinteger)     \
  X(xsdnormalizedstring) X(xsdnotation) X(xsdpositiveinteger) X(xsdqname) X(xsdshort) X(xsdstring)         \
  X(xsdtime) X(xsdtoken) X(xsdunsignedbyte) X(xsdunsignedint) X(xsdunsignedlong) X(xsdunsignedshort)       \
  /* XML flags, node kinds and record forms */                                                             \
  X(xmloptional) X(xmlnillable) X(xmlelementnillable) X(xmlelement) X(xmlattribute) X(xmlbase) X(xmlall)   \
  X(xmlchoice) X(xmlsequence) X(xmlany) X(xmlanyattribute) X(xmlsimplecontent) X(xscomplextype)            \
  X(xmllist) X(xmlselector)                                                                                \
  /* XML naming, XMLNamedAttribute 0 .. 8 in this order */                                                 \
  X(xmlname) X(xmlnamespace) X(xmltype) X(xmltypenamespace) X(xstypename) X(xstypenamespace)               \
  X(xmlelementnamespace) X(xmlattributenamespace) X(xmloptimizedcontent)                                   \
  /* prefixes and the values of the record forms */                                                        \
  X(xsd) X(xml) X(nested) X(inherited)                                                                     \
  /* facets, XSFacetAttribute 0 .. 11 in this order */                                                     \
  X(xsdlength) X(xsdminlength) X(xsdmaxlength) X(xsdmininclusive) X(xsdmaxinclusive) X(xsdminexclusive)   \
  X(xsdmaxexclusive) X(xsdtotaldigits) X(xsdfractiondigits) X(xsdpattern) X(xsdwhitespace)                 \
  X(xsdenumeration)                                                                                        \
  X(w3cendpointreference)                                                                                  \
  /* REST verbs */                                                                                         \
  X(wsget) X(wsput) X(wspost) X(wsdelete) X(wshead) X(wsoptions) X(wstrace) X(wspatch)                     \
  /* REST function texts and parameters, JSON schema */                                                    \
  X(wsdescription) X(wspath) X(wsscope) X(wsmedia) X(wsversion) X(wsversionmode) X(wsparam) X(wsquery)     \
  X(wsheader) X(wscookie) X(wscontext) X(wsinfo) X(wsattachment) X(wsname) X(json_name) X(wsoptional)      \
  X(wsthrows) X(wserror) X(wsretcode) X(jsonschemaoneof) X(jsonschemaselector) X(json_null)
