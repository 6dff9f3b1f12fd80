// The global namespace table that the gSOAP runtime library refers to. Defined once here; the
// library that holds it is linked whole into every program, so no program includes the
// table again.
#include "soapH.h"

#include "TTsrSoap.nsmap"
