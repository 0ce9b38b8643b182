// Message shapes that several families share beyond the field conventions of
// the core (messages/XmlFields.h).
#pragma once

#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"

// "<root><element>language tag</element></root>": a request that carries a
// locale alone.
std::string writeLocaleRequest(const char* root, const char* element, YEL_LOCALE locale);

// Reads such a request: locale starts as YEL_LOCALE_EN, and every child
// named element is read with localeFromText (the last one wins); one that
// does not convert fails with "unrecognized YelLocale <element>: " + its
// text.
int readLocaleRequest(xmlDocPtr doc, xmlNodePtr node, const char* root, const char* element,
                      YEL_LOCALE& locale, std::string& error);

// "<root><element>name</element></root>": a result that carries its return
// code alone.
std::string writeRetCodeResult(const char* root, const char* element, YEL_RET_CODE retCode);

// Reads such a result: retCode starts as YEL_SUCCESS, and every child named
// element is read with retCodeFromName (the last one wins); a name that is
// no return code leaves ERROR_YEL_BAD_XML and fails with failure + the name.
int readRetCodeResult(xmlDocPtr doc, xmlNodePtr node, const char* root, const char* element,
                      const char* failure, YEL_RET_CODE& retCode, std::string& error);
