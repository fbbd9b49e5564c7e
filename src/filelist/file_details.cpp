#include "filelist/file_details.h"

#include "main/main_window.h"

void TForm1::stringgrid2Click() {}
