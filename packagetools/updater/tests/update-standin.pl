#!/usr/bin/perl
# Stand-in for the update script "/usr/X11R6/bin/freshlane.pm". Each run
# appends one line to $FRESHLANE_TEST_DIR/log: its arguments joined by
# blanks ("-" when there are none), and for "save" what it read on standard
# input with a newline shown as \n. Its replies come from files in that
# directory, one triple a line with "|" between the fields (the two
# characters \n in a field stand for a line feed):
#   mirrors    the mirror list (base|server|country)
#   updates    the update list (file|name|version); updates2 instead for
#              "rpms2" when it exists
#   status     the status of "rpms"/"rpms2" (default 1)
#   break      lines "<command> cut" (reply cut short) or "<command>
#              notthree" (a string count not a multiple of three), where
#              <command> is "mirrors" (none or mirrors_norc), "rpms" or
#              "rpms2"
#   hang       lines "<command> <where>", or "<command> <where> stubborn":
#              that command ("save", or as in break) stops for as long as
#              the file exists, whoever waits for it: "before" its reply
#              (for "save": before reading its input), in the "middle" of
#              it, or "after" it with its output closed; "stubborn" ignores
#              SIGTERM
#   hanging    a run that stops appends its pid as it does
use strict;
use warnings;

my $dir = $ENV{FRESHLANE_TEST_DIR} or die "FRESHLANE_TEST_DIR is not set\n";
my $command = $ARGV[0] // "";
binmode STDOUT;
$| = 1;

sub slurp {
    my ($name) = @_;
    open(my $f, "<", "$dir/$name") or return ();
    my @lines = grep { length } map { chomp; $_ } <$f>;
    close $f;
    return @lines;
}

my $logged = @ARGV ? join(" ", @ARGV) : "-";
my $kind = $command eq "" || $command eq "mirrors_norc" ? "mirrors" : $command;
my %hang = map { split / /, $_, 2 } slurp("hang");
my ($where, $stubborn) = split / /, $hang{$kind} // "-";
$SIG{TERM} = "IGNORE" if $stubborn;
sub hang {
    open(my $f, ">>", "$dir/hanging") or die "$dir/hanging: $!\n";
    print $f "$$\n";
    close $f;
    select(undef, undef, undef, 0.1) while -e "$dir/hang";
}
hang() if $where eq "before";

if ($command eq "save") {
    local $/;
    my $in = <STDIN> // "";
    $in =~ s/\n/\\n/g;
    $logged .= " $in";
}
open(my $log, ">>", "$dir/log") or die "$dir/log: $!\n";
print $log "$logged\n";
close $log;
if ($command eq "save") {
    if ($where eq "after") {
        close STDOUT;
        hang();
    }
    exit 0;
}

my %break = map { split / /, $_, 2 } slurp("break");
my $file = $kind eq "mirrors" ? "mirrors" : ($kind eq "rpms2" && -e "$dir/updates2") ? "updates2" : "updates";
my @strings = map { s/\\n/\n/gr } map { split /\|/, $_, -1 } slurp($file);
push @strings, "odd one out" if ($break{$kind} // "") eq "notthree";

my $blob = join("", map { "$_\0" } @strings);
my $reply = "";
$reply .= pack("l", (slurp("status"))[0] // 1) if $kind ne "mirrors";
$reply .= pack("l", scalar @strings) . pack("l", length $blob) . $blob;
$reply = substr($reply, 0, length($reply) - 3) if ($break{$kind} // "") eq "cut";
my $half = $where eq "middle" ? int(length($reply) / 2) : 0;
print substr($reply, 0, $half);
hang() if $half;
print substr($reply, $half);
if ($where eq "after") {
    close STDOUT;
    hang();
}
