# From the machine-readable copyright file of Debian's mingw-w64 packages, the notices
# of what a program built with them links in: the paragraphs of the runtime
# (mingw-w64-crt), of winpthreads and of the project as a whole ("Files: *"), and the
# licence texts they name. The headers, tools and tests are left out.
BEGIN { RS = ""; FS = "\n" }
FNR == 1 { pass++ }
pass == 1 && $1 ~ /^Files:/ {
  files = ""; license = ""
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^(Files:| )/ && license == "" && $i !~ /^Copyright:/) files = files " " $i
    if ($i ~ /^Copyright:/) files = files " |"
    if ($i ~ /^License:/) license = substr($i, 10)
  }
  sub(/\|.*/, "", files)
  wanted = files ~ /^ Files: \* *$/ || files ~ /mingw-w64-crt\// ||
    (files ~ /winpthreads\// && files !~ /tests_pthread/)
  if (wanted) {
    kept[FNR] = 1
    count = split(license, names, / (and|or) /)
    for (n = 1; n <= count; n++) named[names[n]] = 1
  }
}
pass == 2 && (kept[FNR] || ($1 ~ /^License:/ && named[substr($1, 10)] && NF > 1)) {
  print $0 "\n"
}
