// Built only by the test "layers_wrong_include", which passes when this does NOT compile: the
// library it belongs to links the database layer alone, so the window layer's header is out of reach.
#include "db/connection.h"
#include "widgets/picturedialog.h"
