#include "main/main_window.h"

void TForm1::spSkinTrackBar1Change() {}

void TForm1::spSkinButton1Click() {}

void TForm1::spSkinComboBox1Change() { spSkinTrackBar1Change(); }
