# Read by CTest after the lists of the test programs' tests (gtest_discover_tests makes
# them when the tests are run): properties of tests picked by name.
get_cmake_property(_vk_lists VARIABLES)
list(FILTER _vk_lists INCLUDE REGEX "^test_[a-z]+_TESTS$")
set(_vk_tests)
foreach(_vk_list IN LISTS _vk_lists)
  list(APPEND _vk_tests ${${_vk_list}})
endforeach()

# Sets the properties that follow REGEX on every test whose name matches it.
function(vk_tests_properties regex)
  set(names ${_vk_tests})
  list(FILTER names INCLUDE REGEX "${regex}")
  if(names)
    set_tests_properties(${names} PROPERTIES ${ARGN})
  endif()
endfunction()

# Tests that run many tool or engine processes at once for most of their time count
# as two: a machine's jobs are not spent twice over, and the tests that wait for a
# player or a window beside them keep their share.
foreach(heavy IN ITEMS
    "^tools\\.ShippedFormats/ToolConversion\\.GivesFileAndLines/.*_from_WAV$"
    "^tools\\.ToolLight\\.(SameOutputs|AlbumTracks|ChecksWhatItWrote|UnderTheCap)"
    "^tools\\.CoverCap\\.ALargeCover"
    "^tools\\.AwkwardLengths/ToolLength\\."
    "^tools\\.ToolComment\\.KeepsItsNameInVorbisComments$"
    "^tools\\.Player\\.PlaysTheOtherMusicFormats$"
    "^conversion\\.Shipped/EndToEndTest\\."
    "^cli\\.CommandLineBatch\\.FilesThatHoldNoAudio")
  vk_tests_properties("${heavy}" PROCESSORS 2)
endforeach()

# Label plain_only: tests that the AddressSanitizer run leaves to the plain build (the
# asan test preset excludes the label). Each was run alone in a build with line
# coverage and reaches no line of src/ or tools/ that the sanitized tests that stay do
# not reach: their cost is in ffmpeg, ffprobe and waiting, which no sanitizer sees.
# Tests of damaged, cut, over-long or oddly framed input stay even so (what a sanitizer
# finds there depends on the data, not on the lines), and so does the worker's memory
# over many jobs. To measure again: scripts/sanitizer-coverage.sh.
foreach(plain IN ITEMS
    "cli\\.AlbumRuns\\.TheGainOfAnAlbumConvertedInTwoRunsIsTheWholeAlbums"
    "cli\\.CommandLineBatch\\.AKilledToolSaysSoAndNamesStayOnTheirLine"
    "cli\\.CommandLineBatch\\.AMixedFolderIsConvertedAndCheckedFileByFile"
    "cli\\.CommandLineBatch\\.EveryTrackGetsTheAlbumsCoverWhereTheFormatHoldsOne"
    "cli\\.CommandLineBatch\\.RunsAgainOverOneTreeConvertNothingNew"
    "cli\\.Data/CueCases\\.ComeOutAsTheirCaseSays/split_flac"
    "cli\\.Faults\\.AKilledProgramLeavesNothingThatARunAgainWouldKeep"
    "cli\\.Faults\\.LosslessOutputsKeepEachSourcesChannelsAndSamples"
    "conversion\\.BatchEngineServed\\.ManyJobsComeOutAsAProcessEachMakesThem"
    "conversion\\.Formats/AlbumGainTest\\.TheWindowWritesTheCommandLinesAlbumGain/(FLAC|MP3|Opus)"
    "main\\.KilledProgramTest\\.DuringAConversionLeavesNoEncoderOrEngine"
    "playback\\.RealPreviewTest\\.TwoFilesOfTwoSecondsPlayInTurnUntilStop"
    "posix\\.Ways/WholeFileCopy\\.AStopOrAFailureLeavesNothingBehind/UnnamedFile"
    "tools\\.EachToolKind/ToolCutSource\\.FailsAsASourceThatEndedEarly/WAV_to_WMA"
    "tools\\.EachToolKind/ToolStop\\.AHiddenFileLeftByAKilledToolIsRemovedByTheNextRun/MP3"
    "tools\\.EachToolKind/ToolStop\\.MidFileLeavesNothingRunningAndNoPartialFile/(LAME_MP3__mencoder_|MP3|WMA)"
    "tools\\.EverySourceKind/ToolComment\\.ReachesMp3AsCommentFrame/.*"
    "tools\\.Player\\.PlaysTheOtherMusicFormats"
    "tools\\.ShippedFormats/ToolConversion\\.GivesFileAndLines/LAME_MP3__mencoder__from_(FLAC|MP3|OGG|WAV)"
    "tools\\.ShippedFormats/ToolConversion\\.GivesFileAndLines/MP3_from_WAV"
    "tools\\.ShippedFormats/ToolConversion\\.GivesFileAndLines/WMA_from_(FLAC|MP3|OGG|WAV)"
    "tools\\.TagsAndCovers/ToolTags\\.ReachEveryFormatThatHoldsThem/(FLAC_with_a_cover|MP3_with_ID3v1_only|MP3_with_ID3v2_and_a_cover|Matroska_with_a_film|Ogg_Vorbis_with_a_cover|Opus)"
    "tools\\.ToolCap\\.ResamplesAndDithersOnlyAboveIt"
    "tools\\.ToolComment\\.KeepsItsNameInVorbisComments"
    "tools\\.ToolFiles\\.OnlyRegularFilesAreReadAsSources"
    "tools\\.ToolLossless\\.OutputsDecodeToTheSourcesSamples"
    "tools\\.ToolReplayGain\\.TrackAndAlbumGainsMatchLoudgain"
    "tools\\.ToolServe\\.JobsComeOutAsFromAProcessEach")
  vk_tests_properties("^${plain}$" LABELS plain_only)
endforeach()
