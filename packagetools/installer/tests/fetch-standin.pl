#!/usr/bin/perl
# Stand-in for the fetch script "/usr/X11R6/bin/pakvane.pm": fetches one URL
# over HTTP into $PAKVANE_FETCH_DIR (default /tmp) and writes the fetch
# progress stream. PKGTEST_FETCH_MODE bends it for the tests:
#   truncated  the size is cut short        oversized  far more bytes than due
#   symlink    leaves a symbolic link       badexit    exits with status 3
#   silent     the server never answers: nothing is written while pakvane lives
#   lingering  the whole stream, then standard output closed, and the script
#              stays while pakvane lives
# PKGTEST_FETCH_DELAY (seconds) pauses before each progress byte.
use strict;
use warnings;
use HTTP::Tiny;

my $url = shift or die "usage: fetch-standin.pl URL\n";
my $dir = $ENV{PAKVANE_FETCH_DIR} || "/tmp";
my $mode = $ENV{PKGTEST_FETCH_MODE} || "normal";
my $delay = $ENV{PKGTEST_FETCH_DELAY} || 0;
(my $base = $url) =~ s{.*/}{};
binmode STDOUT;
$| = 1;

if ($mode eq "silent") {
    my $parent = getppid();
    select(undef, undef, undef, 0.1) while kill(0, $parent);
    exit 0;
}

my $reply = HTTP::Tiny->new(timeout => 20)->get($url);
if (!$reply->{success}) {
    print pack("l", -1);
    exit 0;
}
my $data = $reply->{content};
my $size = length $data;
if ($mode eq "truncated") {
    print substr(pack("l", $size), 0, 2);
    exit 0;
}
my $target = $mode eq "symlink" ? "$dir/$base.real" : "$dir/$base";
open(my $out, ">", $target) or die "$target: $!\n";
binmode $out;
print $out $data;
close $out;
symlink("$base.real", "$dir/$base") or die "symlink: $!\n" if $mode eq "symlink";

print pack("l", $size);
my $bytes = int($size / 1024) + 1;
$bytes *= 50 if $mode eq "oversized";
for (1 .. $bytes) {
    select(undef, undef, undef, $delay) if $delay;
    print ".";
}
if ($mode eq "lingering") {
    close STDOUT;
    my $parent = getppid();
    select(undef, undef, undef, 0.1) while kill(0, $parent);
}
exit($mode eq "badexit" ? 3 : 0);
