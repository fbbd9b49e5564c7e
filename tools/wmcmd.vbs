' wmcmd.vbs: the WMA encoding script that dcscript.exe runs.
'
'   dcscript.exe wmcmd.vbs -input SOURCE -profile NAME [-mode N] -output OUTPUT
'
' One statement per line; a ' starts a comment. Words are separated by blanks.
'   Option  <switch> <role>       a switch of the command line; it takes one value.
'                                 Roles: input, output, profile, mode.
'   Default <role> <value>        the value of a role that the command line leaves out
'   Encoder <ffmpeg encoder> <ffmpeg container>
'   Mode    <number> <name>       the encoding modes this script accepts
'   Profile <name> <kbps> <sample rate in Hz> <channels>

Option -input   input
Option -output  output
Option -profile profile
Option -mode    mode

Default mode 0

Encoder wmav2 asf

' Constant bitrate is the one mode.
Mode 0 cbr

' Profile names read <kbps>_<kHz>_<channels>. 20_22 is the smallest: the encoder
' takes no less than 24 kbps, so it encodes 24 kbps at 22.05 kHz.
Profile 20_22_1    24 22050 1
Profile 20_22_2    24 22050 2
Profile 32_44_1    32 44100 1
Profile 32_44_2    32 44100 2
Profile 48_44_1    48 44100 1
Profile 48_44_2    48 44100 2
Profile 64_44_1    64 44100 1
Profile 64_44_2    64 44100 2
Profile 80_44_1    80 44100 1
Profile 80_44_2    80 44100 2
Profile 96_48_1    96 48000 1
Profile 96_48_2    96 48000 2
Profile 128_44_1  128 44100 1
Profile 128_44_2  128 44100 2
Profile 160_44_1  160 44100 1
Profile 160_44_2  160 44100 2
Profile 192_44_1  192 44100 1
Profile 192_44_2  192 44100 2
