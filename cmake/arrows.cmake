# The folders of src/ and the arrows between them: which folders' headers each folder's files may
# include besides its own. The build links each folder's library to exactly these, and
# check_includes.cmake holds the sources to them; docs/architecture.md draws them.
set(TRACKREV_FOLDERS support archive layout model settings sidefiles map run cli)
set(TRACKREV_ARROWS_support)
set(TRACKREV_ARROWS_archive support)
set(TRACKREV_ARROWS_layout support)
set(TRACKREV_ARROWS_model support)
set(TRACKREV_ARROWS_settings support)
set(TRACKREV_ARROWS_sidefiles support)
set(TRACKREV_ARROWS_map layout settings support)
set(TRACKREV_ARROWS_run archive layout map model settings sidefiles support)
set(TRACKREV_ARROWS_cli run archive layout map model settings sidefiles support)
