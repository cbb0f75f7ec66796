# Reference figures of weighted fits of the Indometh subjects 1 and 2, from R's nls with
# weights = (1/y, 1/y^2, and 1/yhat^2 by iterative reweighting from the mean of the last two
# fits' curves until the coefficients settle). Writes weighted_reference.csv beside this file.
# Run: Rscript weighted_reference.R (from this folder). nls with the port algorithm and lower
# bounds 0: the default Gauss-Newton steps overflow on the 1/yhat2 rounds.
d <- read.csv("indomethacin_long.csv")
unweighted <- read.csv("indomethacin_reference.csv") # the unweighted optima, as starts
one <- conc ~ P1 * exp(-P2 * time)
two <- conc ~ P1 * exp(-P2 * time) + P3 * exp(-P4 * time)
control <- nls.control(maxiter = 200, tol = 1e-9, minFactor = 1e-12, scaleOffset = 1, warnOnly = TRUE)
fit <- function(x, w, formula, start) nls(formula, data = cbind(x, w = w), weights = w, start = start, control = control,
                                         algorithm = "port", lower = 0)
rows <- list()
for (s in 1:2) {
  x <- d[d$subject == s, c("time", "conc")]
  for (weighting in c("1/y", "1/y2", "1/yhat2")) {
    fits <- list()
    for (m in 1:2) {
      formula <- if (m == 1) one else two
      u <- unweighted[unweighted$subject == s & unweighted$model == c("one_compartment", "two_compartment")[m], ]
      start <- if (m == 1) list(P1 = u$P1, P2 = u$P2) else list(P1 = u$P1, P2 = u$P2, P3 = u$P3, P4 = u$P4)
      if (weighting == "1/yhat2") {
        f <- fit(x, rep(1, nrow(x)), formula, start)
        previous <- fitted(f)
        for (round in 1:300) {
          current <- fitted(f)
          w <- 1 / ((current + previous) / 2)^2
          g <- fit(x, w, formula, as.list(coef(f)))
          settled <- all(abs(coef(g) - coef(f)) <= 1e-10 * abs(coef(g)))
          previous <- current
          f <- g
          if (settled) break
        }
        weights <- w
      } else {
        weights <- if (weighting == "1/y") 1 / x$conc else 1 / x$conc^2
        f <- fit(x, weights, formula, start)
      }
      fits[[m]] <- f
      cf <- summary(f)$coefficients
      row <- data.frame(subject = s, weighting = weighting, model = c("one_compartment", "two_compartment")[m],
                        sigma = summary(f)$sigma, logLik = as.numeric(logLik(f)), AIC = AIC(f), BIC = BIC(f),
                        RSS = sum(weights * resid(f)^2))
      for (k in 1:4) {
        row[[paste0("P", k)]] <- if (k <= nrow(cf)) cf[k, 1] else NA
        row[[paste0("SE_P", k)]] <- if (k <= nrow(cf)) cf[k, 2] else NA
      }
      rows[[length(rows) + 1]] <- row
    }
  }
}
write.csv(do.call(rbind, rows), "weighted_reference.csv", row.names = FALSE, na = "")
