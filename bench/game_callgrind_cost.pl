#!/usr/bin/env perl
# Engine instructions per presented frame from a callgrind profile of the
# game's frame loop (see game_callgrind.sh for how the profile is taken).
#
# usage: game_callgrind_cost.pl PROFILE SOURCE_ROOT [TOP]
#
# The profile must be written with --dump-instr=yes --compress-strings=no
# --compress-pos=no --separate-callers=N, so that every cost line is one
# instruction (its cost is how often it ran) and every function is named with
# the chain of its callers: "f'caller'caller's caller...".
#
# Left out of the engine's work:
#  - the simulated console: every instruction run while a function of
#    platform/sim/ (the console seams it implements, and namespace sim) is on
#    the recorded call chain, the library code it calls included;
#  - the frame pacing's busy-wait: the instructions of present_frame, and of
#    now_ms called straight from it, that run more than 16 times per
#    present_frame call are the clock-polling loop; one pass per frame is the
#    engine's (it has to read the clock once), the other passes are the
#    console's idle time.
use strict;
use warnings;

my ($profile, $root, $top) = @ARGV;
die "usage: $0 PROFILE SOURCE_ROOT [TOP]\n" unless defined $root;
$top //= 0;
my $sim_dir = "$root/platform/sim/";

my %file_of;     # function (without its callers) -> source file
my %self;        # context -> instruction address -> times run
my %calls_to;    # function (without its callers) -> calls counted
my ($fl, $fn, $cfn) = ('', '', '');
my $call_cost_next = 0;
my $summary = 0;

open(my $in, '<', $profile) or die "$0: cannot read $profile: $!\n";
while (my $line = <$in>) {
  chomp $line;
  if ($line =~ /^fl=(.*)/) {
    $fl = $1;
  } elsif ($line =~ /^fn=(.*)/) {
    $fn = $1;
    my ($base) = split /'/, $fn;
    $file_of{$base} //= $fl;
  } elsif ($line =~ /^cfn=(.*)/) {
    $cfn = $1;
  } elsif ($line =~ /^calls=(\d+)/) {
    my ($base) = split /'/, $cfn;
    $calls_to{$base} += $1;
    $call_cost_next = 1;
  } elsif ($line =~ /^(0x[0-9a-fA-F]+)\s+\S+\s+(\d+)/) {
    # The line after calls= is the call's inclusive cost, not the caller's own.
    if ($call_cost_next) {
      $call_cost_next = 0;
    } else {
      $self{$fn}{$1} += $2;
    }
  } elsif ($line =~ /^summary:\s*(\d+)/) {
    $summary = $1;
  }
}
close $in;

sub is_console {
  my ($name) = @_;
  return 1 if $name =~ /^sim::/;
  my $file = $file_of{$name} // '';
  return index($file, $sim_dir) == 0;
}

sub calls_of {
  my ($pattern) = @_;
  my $n = 0;
  for my $f (keys %calls_to) { $n += $calls_to{$f} if $f =~ $pattern; }
  return $n;
}

my $frames = calls_of(qr/^show_screen\(\)$/);
my $presents = calls_of(qr/^OpenGLRainbows::present_frame\(\)$/);
die "$0: no frame in the profile (was show_screen collected?)\n" unless $frames > 0 && $presents > 0;

my ($total, $console, $pacing, $engine) = (0, 0, 0, 0);
my %engine_by_function;
for my $context (keys %self) {
  my @chain = split /'/, $context;
  my $cost = 0;
  $cost += $_ for values %{ $self{$context} };
  $total += $cost;
  if (grep { is_console($_) } @chain) {
    $console += $cost;
    next;
  }
  my $polling = $chain[0] =~ /^OpenGLRainbows::present_frame\(\)$/ ||
                ($chain[0] =~ /^OpenGLRainbows::now_ms\(\) const$/ && @chain > 1 &&
                 $chain[1] =~ /^OpenGLRainbows::present_frame\(\)$/);
  if ($polling) {
    for my $runs (values %{ $self{$context} }) {
      next unless $runs > 16 * $presents;
      $pacing += $runs - $presents;
      $cost -= $runs - $presents;
    }
  }
  $engine += $cost;
  $engine_by_function{$chain[0]} += $cost;
}

printf "frames: %d (show_screen calls)\n", $frames;
printf "collected: %d instructions (profile summary %d)\n", $total, $summary;
printf "simulated console: %.0f per frame\n", $console / $frames;
printf "frame pacing busy-wait: %.0f per frame\n", $pacing / $frames;
printf "engine and game: %.0f instructions per frame\n", $engine / $frames;
print "warning: no clock-polling loop found in present_frame\n" if $pacing == 0;
if ($top > 0) {
  print "engine functions, own instructions per frame:\n";
  my @order = sort { $engine_by_function{$b} <=> $engine_by_function{$a} } keys %engine_by_function;
  for my $f (@order[0 .. ($top < @order ? $top : scalar @order) - 1]) {
    printf "%10.0f  %s\n", $engine_by_function{$f} / $frames, $f;
  }
}
