# sample for vorbask: inert text
# powershell -WindowStyle Hidden -EncodedCommand VwByAGkAdABlAC0ASABvAHMAdAA=
